/*
 * Both message functions run one modal box, titled and owned through TApplication and differing in
 * icon and object name.
 */
#include "MessageBox.h"

#include "Application.h"

#include <QMessageBox>

namespace {

void showBox(QMessageBox::Icon icon, const QString& text) {
    QMessageBox box(icon, TApplication::instance().Title, text, QMessageBox::Ok,
                    TApplication::instance().DialogOwner());
    box.setObjectName(icon == QMessageBox::Critical ? QStringLiteral("ErrorReport")
                                                    : QStringLiteral("Message"));
    // Without this, text that looks like HTML would be rendered as markup.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

} // namespace

void ShowMessage(const QString& text) { showBox(QMessageBox::NoIcon, text); }

void ShowErrorMessage(const QString& text) { showBox(QMessageBox::Critical, text); }
