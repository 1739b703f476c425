// Whether the X display the program is about to run on can be opened,
// asked before Qt is started: Qt's own answer to a display that cannot be
// opened is to abort the process.
#pragma once

#include <string>

// Empty when the display named by DISPLAY opens; else what is wrong, one
// line ("no display to open (DISPLAY is not set)", "cannot open display
// :199").
std::string displayProblem();
