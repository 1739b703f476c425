// The program stands in task bars as one entry, its main window's, which
// carries the application title as its icon name (what several task bars
// show). Every other window the program shows, its other forms, message
// boxes, file dialogs and whatever these open, is kept off task bars and
// pagers (_NET_WM_STATE_SKIP_TASKBAR). A window manager drops _NET_WM_STATE
// when a window is withdrawn, so the state is set again before each show.
//
// Only X11 has such a state; elsewhere (offscreen, Wayland) nothing is done.
#pragma once

#include <QObject>

class QWidget;

class TaskbarEntry : public QObject {
public:
    // Watches every window the application shows from now on.
    explicit TaskbarEntry(QObject* parent);

    // Marks a window that is about to be mapped as one task bars leave out.
    static void skipTaskbar(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
