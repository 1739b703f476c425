// The window manager the program's windows are shown under, as it names
// itself (_NET_WM_NAME of its _NET_SUPPORTING_WM_CHECK window: "Openbox",
// "GNOME Shell", "Mutter", "KWin", "Xfwm4"). Empty where there is none, and
// off X11 (offscreen, Wayland).
#pragma once

#include <QString>

QString windowManagerName();
