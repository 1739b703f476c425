// The form's frame: the window flags its border and form styles give, and
// the window type the window manager is told.
#include "Application.h"
#include "Form.h"
#include "WindowManager.h"

void TForm::SetFormStyle(TFormStyle style) {
    formStyle_ = style;
    applyFlags();
}

void TForm::applyFlags() {
    Qt::WindowFlags flags;
    switch (borderStyle_) {
    case bsNone:
        flags = Qt::Window | Qt::FramelessWindowHint;
        break;
    // A Qt::Tool window is made transient for the task-bar entry's window,
    // which task bars follow to the program's entry (tint2 shows it active
    // while one of the program's windows is) and openbox raises it with.
    case bsToolWindow:
        flags = Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                (toolbarFrames() ? Qt::Tool : Qt::Window);
        break;
    // Qt makes a Qt::Tool window transient for the whole program, which
    // mutter then keeps above every other window of it, the main window and
    // the stay-on-top splash too; openbox stacks it as any other. What more
    // the window manager is told is set before it is mapped
    // (applyWindowType).
    case bsSizeToolWin:
        flags = toolbarFrames() ? Qt::WindowFlags(Qt::Tool)
                                : Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                                      Qt::WindowCloseButtonHint;
        break;
    case bsSingle:
    case bsDialog:
        flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        break;
    case bsSizeable:
        flags = Qt::Window;
        break;
    }
    if (formStyle_ == fsStayOnTop) flags |= Qt::WindowStaysOnTopHint;
    const bool fixed = borderStyle_ == bsToolWindow || borderStyle_ == bsSingle ||
                       borderStyle_ == bsDialog || borderStyle_ == bsNone;
    if (fixed) {
        setFixedSize(size());
    } else {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    }
    setWindowFlags(flags);
}

// A tool window's frame holds only a close box. The Motif hints Qt writes
// for it say so, and most window managers (mutter, KWin, xfwm4) follow
// them; openbox leaves out no button for them, and gives a toolbar, not an
// ordinary window, only a close button. Elsewhere a toolbar gets no frame
// at all and a utility window is kept above every other window of the
// program (mutter), so only openbox is told the window is a toolbar. A
// toolbar cannot be minimised: the main window is one only where the
// program is minimised through a task-bar entry of its own. Qt writes the
// type only when the attribute changes on a window already made, so it is
// set again each time the window is about to be mapped.
bool TForm::toolbarFrames() const {
    const TApplication& app = TApplication::instance();
    // The first window made is the main window, also while it is being made.
    const bool main = !app.forms().empty() && app.forms().front() == this;
    return windowManagerName() == QLatin1String("Openbox") && (!main || app.HasTaskbarWindow());
}

void TForm::applyWindowType() {
    const bool toolbar = ToolWindow() && toolbarFrames();
    if (toolbar) setAttribute(Qt::WA_X11NetWmWindowTypeToolBar, false);
    setAttribute(Qt::WA_X11NetWmWindowTypeToolBar, toolbar);
}
