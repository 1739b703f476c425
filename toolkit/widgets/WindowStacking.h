// The order in which the window system stacks the program's windows, bottom
// first. Under X11 it is the order of the root window's children that hold
// them: the window manager's frames, or the windows themselves where there
// is none. Elsewhere (offscreen, Wayland) no order can be read, and the
// windows keep the order they are given in.
#pragma once

#include <vector>

class QWidget;

std::vector<QWidget*> inStackingOrder(std::vector<QWidget*> windows);
