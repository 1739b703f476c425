/*
 * Asks the X server for the name the running window manager gives itself. windowManagerName looks
 * up three atoms, reads from the root window the id of the manager's own window, then reads that
 * window's name as UTF-8. A step that yields nothing ends in an empty string.
 */
#include "WindowManager.h"

#include <QGuiApplication>
#include <cstdlib>
#include <cstring>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

#if QT_CONFIG(xcb)
// The 1 asks for atoms that exist already, so a name no client has used gives none and is not
// created.
xcb_atom_t atomNamed(xcb_connection_t* connection, const char* name) {
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, std::uint16_t(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

// The value of a property of window, as bytes; empty when it is not there.
QByteArray propertyOf(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t property,
                      xcb_atom_t type) {
    // The length counts 32-bit units, so up to 4096 bytes are read; the 0 before window leaves the
    // property in place.
    xcb_get_property_reply_t* reply = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, window, property, type, 0, 1024), nullptr);
    QByteArray value;
    if (reply && reply->type == type)
        value = QByteArray(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    return value;
}
#endif

} // namespace

QString windowManagerName() {
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return {};
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return {};
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (!screen.rem) return {};
    const xcb_atom_t check = atomNamed(connection, "_NET_SUPPORTING_WM_CHECK");
    const xcb_atom_t name = atomNamed(connection, "_NET_WM_NAME");
    const xcb_atom_t utf8 = atomNamed(connection, "UTF8_STRING");
    if (check == XCB_ATOM_NONE || name == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return {};
    const QByteArray held = propertyOf(connection, screen.data->root, check, XCB_ATOM_WINDOW);
    // The property must hold exactly one window id, 4 bytes; with fewer, the copy below would read
    // past the end.
    if (held.size() != int(sizeof(xcb_window_t))) return {};
    xcb_window_t manager = XCB_WINDOW_NONE;
    std::memcpy(&manager, held.constData(), sizeof manager);
    return QString::fromUtf8(propertyOf(connection, manager, name, utf8));
#else
    return {};
#endif
}
