#include "MessageBox.h"

#include "Application.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QMessageBox>

namespace {

// Window managers draw a caption in a bold font beside the window's icon and
// its buttons. Qt leaves room for the title in the ordinary font and 50
// pixels more, which on a small box cuts the title short ("Velmo...ES V1"):
// the box is made as wide as the title in bold and four caption buttons.
void makeRoomForTitle(QMessageBox& box) {
    auto* buttons = box.findChild<QDialogButtonBox*>();
    if (!buttons) return;
    QFont bold = box.font();
    bold.setBold(true);
    const QFontMetrics metrics(bold);
    const int button = metrics.height() + 8;
    buttons->setMinimumWidth(metrics.horizontalAdvance(box.windowTitle()) + 4 * button);
}

void showBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, TApplication::instance().Title, text, QMessageBox::Ok,
                    TApplication::instance().DialogOwner());
    box.setObjectName(icon == QMessageBox::Critical ? QStringLiteral("ErrorReport")
                                                    : QStringLiteral("Message"));
    box.setTextFormat(Qt::PlainText);
    makeRoomForTitle(box);
    box.exec();
}

} // namespace

void ShowMessage(const QString& text) {
    showBox(QMessageBox::NoIcon, text);
}

void ShowErrorMessage(const QString& text) {
    showBox(QMessageBox::Critical, text);
}
