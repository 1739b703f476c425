#include "Application.h"

#include "Error.h"
#include "Form.h"
#include "MessageBox.h"
#include "TaskbarEntry.h"
#include "WindowStacking.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <utility>

TApplication& TApplication::instance() {
    static TApplication application;
    return application;
}

void TApplication::adopt(TForm* form) {
    forms_.push_back(form);
    // The task-bar entry stands before the first window's frame is chosen
    // and before any window is shown, so that each can be made transient
    // for it.
    if (!taskbarEntry_ && qApp) {
        taskbarEntry_ = new TaskbarEntry(Title, qApp);
        taskbarEntry_->minimisedChanged = [this] { ProgramStateChanged(); };
        taskbarEntry_->activated = [this] { activateTopForm(); };
        taskbarEntry_->closeRequested = [this] {
            if (mainForm_) mainForm_->close();
        };
    }
}

bool TApplication::HasTaskbarWindow() const {
    return taskbarEntry_ && taskbarEntry_->window();
}

void TApplication::afterCreate(TForm* form) {
    if (!mainForm_) {
        mainForm_ = form;
        if (!HasTaskbarWindow()) {
            // The main window is the program's entry: task bars that show a
            // window's icon name show the application's title, whatever the
            // window's caption says, and minimising it minimises the
            // program, also where its frame has no minimise button (window
            // managers that follow the Motif hints refuse it otherwise).
            mainForm_->setWindowIconText(Title);
            mainForm_->setWindowFlag(Qt::WindowMinimizeButtonHint, true);
        }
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
    // Otherwise hiding the last window could end the loop; TForm::closeEvent() calls Terminate()
    // instead.
    QApplication::setQuitOnLastWindowClosed(false);
    ShowMainForm();
    return QApplication::exec();
}

void TApplication::Terminate() {
    QApplication::quit();
}

// The windows shown, bottom first. A window minimised meanwhile counts as
// shown where the window manager minimised it with the window it is
// transient for (openbox does so with the task-bar entry's), and so does the
// main window that stands for the program.
std::vector<TForm*> TApplication::shownFormsInStackingOrder() const {
    QWindow* entry = HasTaskbarWindow() ? taskbarEntry_->window() : nullptr;
    std::vector<QWidget*> shown;
    for (TForm* form : forms_) {
        const bool takenAlong =
            entry ? form->windowHandle() && form->windowHandle()->transientParent() == entry
                  : form == mainForm_;
        if (form->isVisible() && (takenAlong || !form->isMinimized())) shown.push_back(form);
    }
    std::vector<TForm*> stacked;
    for (QWidget* w : inStackingOrder(shown))
        stacked.push_back(static_cast<TForm*>(w));
    return stacked;
}

void TApplication::ProgramStateChanged() {
    const bool entry = HasTaskbarWindow();
    const bool minimised =
        entry ? taskbarEntry_->minimised() : mainForm_ && mainForm_->isMinimized();
    if (minimised == minimised_) return;
    minimised_ = minimised;
    if (minimised) {
        // A main window that stands for the program stays minimised; the
        // others are taken off the screen.
        stackedBeforeMinimising_ = shownFormsInStackingOrder();
        for (TForm* form : stackedBeforeMinimising_)
            if (entry || form != mainForm_) form->CarryAway();
        return;
    }
    // Windows the program hid meanwhile (the splash) stay hidden.
    std::vector<QPointer<TForm>> back;
    for (TForm* form : std::exchange(stackedBeforeMinimising_, {})) {
        form->BringBack();
        if (form->isVisible()) back.emplace_back(form);
    }
    restack(back, RestackTries);
}

// Each window raised in turn from the bottom puts them back in their order,
// once the window manager shows them all: one it maps while another has the
// keyboard may go beneath that one. The one on top takes the keyboard, as it
// had it before.
void TApplication::restack(const std::vector<QPointer<TForm>>& forms, int triesLeft) {
    if (minimised_) return;
    const bool mapped = std::all_of(forms.begin(), forms.end(), [](const QPointer<TForm>& f) {
        return !f || !f->isVisible() || (f->windowHandle() && f->windowHandle()->isExposed());
    });
    if (!mapped && triesLeft > 0) {
        QTimer::singleShot(RestackPause, qApp,
                           [this, forms, triesLeft] { restack(forms, triesLeft - 1); });
        return;
    }
    TForm* top = nullptr;
    for (const QPointer<TForm>& form : forms) {
        if (!form || !form->isVisible()) continue;
        form->raise();
        top = form;
    }
    if (top) top->activateWindow();
}

void TApplication::activateTopForm() {
    if (minimised_) return;
    const std::vector<TForm*> stacked = shownFormsInStackingOrder();
    if (stacked.empty() || stacked.back()->isMinimized()) return;
    stacked.back()->raise();
    stacked.back()->activateWindow();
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
    delete std::exchange(taskbarEntry_, nullptr);
    minimised_ = false;
    stackedBeforeMinimising_.clear();
}
