/*
 * Keeps the program's windows, runs the Qt loop and turns exceptions into reports. CreateForm()
 * passes each window to adopt() and then to afterCreate(), which makes the first one the main
 * window. guard() leads failures to ShowException().
 */
#include "Application.h"

#include "Error.h"
#include "Form.h"
#include "MessageBox.h"
#include "TaskbarEntry.h"

#include <QApplication>

TApplication& TApplication::instance() {
    static TApplication application;
    return application;
}

// Runs before Create(), so a window whose creation fails is still listed and deleted by
// DestroyForms().
void TApplication::adopt(TForm* form) {
    forms_.push_back(form);
}

void TApplication::afterCreate(TForm* form) {
    // qApp is null until a QApplication exists; the filter goes in once, with the first window
    // after that.
    if (!taskbarWatched_ && qApp) {
        qApp->installEventFilter(new TaskbarEntry(qApp));
        taskbarWatched_ = true;
    }
    if (form->StoredVisible()) guard([form] { form->SetVisible(true); });
    if (!mainForm_) {
        mainForm_ = form;
        // Task bars that show a window's icon name show the application's
        // title, whatever the window's caption says.
        mainForm_->setWindowIconText(Title);
    }
}

QWidget* TApplication::DialogOwner() const {
    if (mainForm_ && mainForm_->isVisible()) return mainForm_;
    return QApplication::activeWindow();
}

void TApplication::ShowMainForm() {
    if (mainForm_) guard([this] { mainForm_->SetVisible(true); });
}

int TApplication::Run() {
    // Otherwise hiding the last window could end the loop; TForm::closeEvent() calls Terminate()
    // instead.
    QApplication::setQuitOnLastWindowClosed(false);
    ShowMainForm();
    return QApplication::exec();
}

void TApplication::Terminate() {
    QApplication::quit();
}

QString TApplication::reportText(const QString& message) {
    return errorReportText(message);
}

void TApplication::ShowException(const QString& message) {
    const QString text = reportText(message);
    if (errorReporter)
        errorReporter(text);
    else
        ShowErrorMessage(text);
}

void TApplication::guard(const std::function<void()>& fn) {
    try {
        reportingErrors(fn, [this](const Error& error) { ShowException(error.message()); });
    } catch (...) {
        ShowException(QStringLiteral("Unknown error"));
    }
}

void TApplication::DestroyForms() {
    // Deletes the newest window first.
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        delete *it;
    forms_.clear();
    mainForm_ = nullptr;
}
