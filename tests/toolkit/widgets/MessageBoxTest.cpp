// The program's message boxes leave room for their whole title: a window
// manager draws it in a bold font beside the window's icon and its buttons,
// and a box sized for a short message alone would show "Velmo...ES V1".
#include "MessageBox.h"

#include "Application.h"
#include "ModalDriver.h"

#include <QFontMetrics>
#include <QMessageBox>
#include <gtest/gtest.h>

TEST(MessageBox, IsWideEnoughForItsTitleBesideTheCaptionButtons) {
    TApplication::instance().Title = QStringLiteral("Velmora FIND EDGES V1");
    int width = 0;
    int needed = 0;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        QFont bold = w->font();
        bold.setBold(true);
        const QFontMetrics metrics(bold);
        // The icon, minimise, maximise and close: each at least as wide as
        // the caption's text is high.
        needed = metrics.horizontalAdvance(w->windowTitle()) + 4 * metrics.height();
        width = w->frameGeometry().width();
        QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
    });
    ShowErrorMessage(QStringLiteral("Out of memory."));
    ASSERT_TRUE(driver.done());
    EXPECT_EQ(driver.captions, QStringList{"Velmora FIND EDGES V1"});
    EXPECT_GE(width, needed);
}
