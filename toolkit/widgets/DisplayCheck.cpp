/*
 * Probes the X display with a short-lived xcb connection, returning the problem as text.
 */
#include "DisplayCheck.h"

#include <cstdlib>
#include <xcb/xcb.h>

std::string displayProblem() {
    const char* name = std::getenv("DISPLAY");
    if (!name || !*name) return "no display to open (DISPLAY is not set)";
    xcb_connection_t* connection = xcb_connect(name, nullptr);
    const bool failed = xcb_connection_has_error(connection) != 0;
    // Even a failed connection needs this, and only after its error is read.
    xcb_disconnect(connection);
    if (failed) return std::string("cannot open display ") + name;
    return {};
}
