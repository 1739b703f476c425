// The program stands in task bars as one entry, named with the application
// title: a window of the application object's own, which the user never
// sees (it is mapped without a frame and with an empty shape, so the window
// manager manages it and task bars list it) and which every window of the
// program is transient for. The program's windows themselves, the main
// window among them, are kept off task bars and pagers
// (_NET_WM_STATE_SKIP_TASKBAR), and so their frames can be what their
// border styles say: a tool window's with only a close box. A window
// manager drops _NET_WM_STATE when a window is withdrawn, so the state is
// set again before each show.
//
// What a task bar asks of the entry is handed on to the application object:
// minimising it minimises the program and restoring it restores it
// (minimisedChanged), activating it activates the program's window on top
// (activated), closing it closes the main window (closeRequested).
//
// Only X11 has such task bars; elsewhere (offscreen, Wayland) there is no
// entry window, window() is null and the main window stands for the
// program.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;
class QWindow;

class TaskbarEntry : public QObject {
public:
    // Makes the entry window (on X11) and watches every window the
    // application shows from now on.
    TaskbarEntry(const QString& title, QObject* parent);
    ~TaskbarEntry() override;

    QWindow* window() const;
    bool minimised() const;

    std::function<void()> minimisedChanged;
    std::function<void()> activated;
    std::function<void()> closeRequested;

    // Marks a window that is about to be mapped as one task bars leave out.
    static void skipTaskbar(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class EntryWindow;
    EntryWindow* window_ = nullptr;
};
