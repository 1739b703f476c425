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
    case bsToolWindow:
        flags =
            Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint;
        break;
    // Qt makes a Qt::Tool window transient for the whole program, which
    // mutter then keeps above every other window of it, the main window and
    // the stay-on-top splash too; openbox stacks it as any other. What more
    // the window manager is told is set before it is mapped
    // (applyWindowType).
    case bsSizeToolWin:
        flags = windowManagerName() == QLatin1String("Openbox")
                    ? Qt::WindowFlags(Qt::Tool)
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
// program (mutter), so only openbox is told the window is a toolbar. The
// main window stays an ordinary one, since minimising it minimises the
// program. Qt writes the type only when the attribute changes on a window
// already made, so it is set again each time the window is about to be
// mapped.
void TForm::applyWindowType() {
    const bool toolbar = ToolWindow() && TApplication::instance().MainForm() != this &&
                         windowManagerName() == QLatin1String("Openbox");
    if (toolbar) setAttribute(Qt::WA_X11NetWmWindowTypeToolBar, false);
    setAttribute(Qt::WA_X11NetWmWindowTypeToolBar, toolbar);
}
