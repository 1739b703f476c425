#include "Application.h"

#include "Error.h"
#include "Form.h"
#include "MessageBox.h"
#include "TaskbarEntry.h"
#include "WindowStacking.h"

#include <QApplication>
#include <utility>

TApplication& TApplication::instance() {
    static TApplication application;
    return application;
}

void TApplication::adopt(TForm* form) {
    forms_.push_back(form);
}

void TApplication::afterCreate(TForm* form) {
    if (!taskbarWatched_ && qApp) {
        qApp->installEventFilter(new TaskbarEntry(qApp));
        taskbarWatched_ = true;
    }
    if (!mainForm_) {
        mainForm_ = form;
        // Task bars that show a window's icon name show the application's
        // title, whatever the window's caption says.
        mainForm_->setWindowIconText(Title);
        // Minimising the main window minimises the program, also where its
        // frame has no minimise button: window managers that follow the
        // Motif hints (mutter) refuse it to a window whose hints leave it out.
        mainForm_->setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    }
    if (form->StoredVisible()) guard([form] { form->SetVisible(true); });
}

QWidget* TApplication::DialogOwner() const {
    if (mainForm_ && mainForm_->isVisible()) return mainForm_;
    return QApplication::activeWindow();
}

void TApplication::ShowMainForm() {
    if (mainForm_) guard([this] { mainForm_->SetVisible(true); });
}

int TApplication::Run() {
    QApplication::setQuitOnLastWindowClosed(false);
    ShowMainForm();
    return QApplication::exec();
}

void TApplication::Terminate() {
    QApplication::quit();
}

void TApplication::MainFormStateChanged() {
    const bool minimised = mainForm_->isMinimized();
    if (minimised == minimised_) return;
    minimised_ = minimised;
    if (minimised) {
        std::vector<QWidget*> shown;
        for (TForm* form : forms_)
            if (form == mainForm_ || (form->isVisible() && !form->isMinimized()))
                shown.push_back(form);
        stackedBeforeMinimising_.clear();
        for (QWidget* w : inStackingOrder(shown))
            stackedBeforeMinimising_.push_back(static_cast<TForm*>(w));
        for (TForm* form : stackedBeforeMinimising_)
            if (form != mainForm_) form->CarryAway();
        return;
    }
    // Each window raised in turn from the bottom puts them back in their
    // order; the one on top takes the keyboard, as it had it before.
    // Windows the program hid meanwhile (the splash) stay hidden.
    TForm* top = nullptr;
    for (TForm* form : std::exchange(stackedBeforeMinimising_, {})) {
        form->BringBack();
        if (!form->isVisible()) continue;
        form->raise();
        top = form;
    }
    if (top) top->activateWindow();
}

void TApplication::ShowException(const QString& message) {
    const QString text = errorReportText(message);
    if (errorReporter)
        errorReporter(text);
    else
        ShowErrorMessage(text);
}

void TApplication::guard(const std::function<void()>& fn) {
    try {
        reportingErrors(fn, [this](const Error& error) { ShowException(error.message()); });
    } catch (...) {
        ShowException(Error::unknown().message());
    }
}

void TApplication::DestroyForms() {
    for (auto it = forms_.rbegin(); it != forms_.rend(); ++it)
        delete *it;
    forms_.clear();
    mainForm_ = nullptr;
    minimised_ = false;
    stackedBeforeMinimising_.clear();
}
