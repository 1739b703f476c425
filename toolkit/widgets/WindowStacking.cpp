/*
 * Sorts widgets by where the X server stacks their windows. The root's children are read once;
 * each widget's window is followed up to the root's child that holds it, and that child's position
 * is the widget's rank. Off X11, or when the root cannot be read, the list comes back unchanged.
 */
#include "WindowStacking.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <cstdlib>

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace {

#if QT_CONFIG(xcb)
struct Tree {
    xcb_window_t root = XCB_WINDOW_NONE;
    xcb_window_t parent = XCB_WINDOW_NONE;
    std::vector<xcb_window_t> children; // bottom first
};

bool queryTree(xcb_connection_t* connection, xcb_window_t window, Tree& tree) {
    xcb_query_tree_reply_t* reply =
        xcb_query_tree_reply(connection, xcb_query_tree(connection, window), nullptr);
    if (!reply) return false;
    tree.root = reply->root;
    tree.parent = reply->parent;
    // These ids lie inside the reply, so they are copied before it is freed.
    const xcb_window_t* children = xcb_query_tree_children(reply);
    tree.children.assign(children, children + xcb_query_tree_children_length(reply));
    std::free(reply);
    return true;
}

// The root's child that holds window, or none.
xcb_window_t topLevelOf(xcb_connection_t* connection, xcb_window_t window) {
    // Climbs one parent at a time: a client in a frame under the root takes two queries and gives
    // the frame. A failed query ends the climb with none.
    for (Tree tree; queryTree(connection, window, tree); window = tree.parent)
        if (tree.parent == tree.root || tree.parent == XCB_WINDOW_NONE) return window;
    return XCB_WINDOW_NONE;
}
#endif

} // namespace

std::vector<QWidget*> inStackingOrder(std::vector<QWidget*> windows) {
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return windows;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection) return windows;
    const xcb_setup_t* setup = xcb_get_setup(connection);
    const xcb_screen_iterator_t screen = xcb_setup_roots_iterator(setup);
    Tree root;
    if (!screen.rem || !queryTree(connection, screen.data->root, root)) return windows;
    // Windows the root does not hold (not made yet) go last, as they were.
    const auto height = [&](QWidget* w) -> std::size_t {
        const QWindow* handle = w->windowHandle();
        if (!handle) return root.children.size();
        const xcb_window_t top = topLevelOf(connection, xcb_window_t(handle->winId()));
        // find gives the end for a window not in the list, the same rank as a widget without a
        // handle.
        return std::size_t(std::find(root.children.begin(), root.children.end(), top) -
                           root.children.begin());
    };
    std::vector<std::pair<std::size_t, QWidget*>> ranked;
    for (QWidget* w : windows)
        ranked.emplace_back(height(w), w);
    // Ranks 2, 3, 0 become 0, 2, 3; equal ranks keep the order given, which a plain sort would not
    // promise.
    std::stable_sort(ranked.begin(), ranked.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (std::size_t i = 0; i < ranked.size(); ++i)
        windows[i] = ranked[i].second;
#endif
    return windows;
}
