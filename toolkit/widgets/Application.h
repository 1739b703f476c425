// The application object: title, creation of the window set from stored
// layouts, the message loop, and the default error report.
//
// The program's one task-bar entry, named with Title, is a window of the
// application object's own that every window of the program belongs to;
// the windows it shows are kept off task bars (TaskbarEntry). Minimising
// that entry minimises the program: the windows shown go with it, and come
// back in their stacking order when it is restored. Where there is no such
// window (off X11) the main window is the entry; minimising it, or a main
// window minimised by a window manager, likewise takes the others along.
//
// Every event handler of the program runs inside guard(): an Error (or any
// other exception) it raises is shown by the default error report and the
// loop goes on. No exception may unwind through Qt's frames, which are built
// without exception tables here.
#pragma once

#include <QPointer>
#include <QString>
#include <exception>
#include <functional>
#include <vector>

class TForm;
class TaskbarEntry;
class QWidget;

class TApplication {
public:
    static TApplication& instance();

    QString Title;

    // Makes a window: sets the reference first, then applies the stored
    // layout, runs the creation handler, shows the window if the layout says
    // so, and makes the first window the main window. An error in any of it
    // is reported and creation goes on.
    template <class T> void CreateForm(T*& reference) {
        guard([&] {
            reference = new T;
            adopt(reference);
            reference->Create();
        });
        if (reference) afterCreate(reference);
    }

    TForm* MainForm() const { return mainForm_; }
    // The task-bar entry is a window of its own (X11), not the main window.
    bool HasTaskbarWindow() const;
    // The window that modal boxes and dialogs belong to: the main window
    // once it is shown, else the active window (or none).
    QWidget* DialogOwner() const;
    const std::vector<TForm*>& forms() const { return forms_; }

    // Shows the main window (the first thing the loop does).
    void ShowMainForm();
    // Shows the main window and runs the loop until the main window closes.
    int Run();
    // Ends the loop (the main window's close does this).
    void Terminate();

    // Called when the main window or the task-bar entry is minimised or
    // restored.
    void ProgramStateChanged();

    // The default error report: a modal box with the error icon, titled with
    // Title, showing the message as errorReportText() has it (Error.h).
    void ShowException(const QString& message);

    // Runs fn; whatever it throws goes to the default error report.
    void guard(const std::function<void()>& fn);

    // Destroys every window (end of the program, and between tests).
    void DestroyForms();

    // Where reports go; tests replace it to see them without a modal box.
    std::function<void(const QString&)> errorReporter;

private:
    void adopt(TForm* form);
    void afterCreate(TForm* form);
    std::vector<TForm*> shownFormsInStackingOrder() const;
    // The task-bar entry was activated: the window on top takes the keys.
    void activateTopForm();
    // How long restoring waits for the window manager to show the windows
    // again before it raises them: RestackTries pauses of RestackPause ms.
    static constexpr int RestackTries = 100;
    static constexpr int RestackPause = 10;
    void restack(const std::vector<QPointer<TForm>>& forms, int triesLeft);

    std::vector<TForm*> forms_;
    TForm* mainForm_ = nullptr;
    TaskbarEntry* taskbarEntry_ = nullptr;
    bool minimised_ = false;
    // While the program is minimised: the windows that were shown, the main
    // window among them, bottom first.
    std::vector<TForm*> stackedBeforeMinimising_;
};

// Wraps a handler for connecting to a Qt signal: the handler runs guarded.
template <class F> auto guarded(F handler) {
    return [handler](auto&&...) { TApplication::instance().guard(handler); };
}
