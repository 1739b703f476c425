#include "TaskbarEntry.h"

#include "Application.h"
#include "Form.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <QWindow>

#if QT_CONFIG(xcb)
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#endif

namespace {

// Windows a window manager manages; popups and tool tips it never sees.
bool managed(const QWidget* window) {
    switch (window->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::Desktop:
        return false;
    default:
        return !window->windowFlags().testFlag(Qt::X11BypassWindowManagerHint);
    }
}

#if QT_CONFIG(xcb)
xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, std::uint16_t(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return atom;
}

void setUtf8Property(xcb_connection_t* connection, xcb_window_t window, const char* name,
                     const QString& text) {
    const QByteArray bytes = text.toUtf8();
    const xcb_atom_t property = internAtom(connection, name);
    const xcb_atom_t utf8 = internAtom(connection, "UTF8_STRING");
    if (property == XCB_ATOM_NONE || utf8 == XCB_ATOM_NONE) return;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, property, utf8, 8,
                        std::uint32_t(bytes.size()), bytes.constData());
}
#endif

} // namespace

// The entry's window: no frame, one pixel, an empty shape. A close the
// task bar asks for is handed on, and the window stays.
class TaskbarEntry::EntryWindow : public QWindow {
public:
    std::function<void()> closing;

protected:
    bool event(QEvent* event) override {
        if (event->type() != QEvent::Close) return QWindow::event(event);
        event->ignore();
        if (closing) closing();
        return true;
    }
};

TaskbarEntry::TaskbarEntry(const QString& title, QObject* parent) : QObject(parent) {
    qApp->installEventFilter(this);
#if QT_CONFIG(xcb)
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection || !xcb_get_extension_data(connection, &xcb_shape_id)->present) return;
    window_ = new EntryWindow;
    window_->setFlags(Qt::Window | Qt::FramelessWindowHint);
    window_->setTitle(title);
    window_->setGeometry(0, 0, 1, 1);
    window_->create();
    const auto id = xcb_window_t(window_->winId());
    // Nothing of it is drawn and nothing reaches it from the pointer.
    for (const xcb_shape_kind_t kind : {XCB_SHAPE_SK_BOUNDING, XCB_SHAPE_SK_INPUT})
        xcb_shape_rectangles(connection, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, id, 0,
                             0, 0, nullptr);
    setUtf8Property(connection, id, "_NET_WM_ICON_NAME", title);
    window_->closing = [this] {
        if (closeRequested) closeRequested();
    };
    connect(window_, &QWindow::windowStateChanged, this, [this] {
        if (minimisedChanged) minimisedChanged();
    });
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this](QWindow* focused) {
        if (focused == window_ && activated) activated();
    });
    window_->show();
#else
    Q_UNUSED(title);
#endif
}

TaskbarEntry::~TaskbarEntry() {
    delete window_;
}

QWindow* TaskbarEntry::window() const {
    return window_;
}

bool TaskbarEntry::minimised() const {
    return window_ && window_->windowState() == Qt::WindowMinimized;
}

bool TaskbarEntry::eventFilter(QObject* watched, QEvent* event) {
    // A show the program asks for comes before the window is mapped; a
    // spontaneous one reports a window the window manager already shows.
    if (event->type() == QEvent::Show && !event->spontaneous() && watched->isWidgetType()) {
        auto* window = static_cast<QWidget*>(watched);
        // Without an entry window of its own, the program's entry is its
        // main window's.
        const bool entry = !window_ && window == TApplication::instance().MainForm();
        if (window->isWindow() && managed(window) && !entry) {
            skipTaskbar(window);
            QWindow* handle = window->windowHandle();
            if (window_ && handle && !handle->transientParent())
                handle->setTransientParent(window_);
        }
    }
    return QObject::eventFilter(watched, event);
}

void TaskbarEntry::skipTaskbar(QWidget* window) {
#if QT_CONFIG(xcb)
    // The offscreen platform answers for X11 too, without a connection.
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    QWindow* handle = window->windowHandle();
    if (!connection || !handle) return;
    static const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
    static const xcb_atom_t skip = internAtom(connection, "_NET_WM_STATE_SKIP_TASKBAR");
    if (state == XCB_ATOM_NONE || skip == XCB_ATOM_NONE) return;
    const auto id = xcb_window_t(handle->winId());
    // Qt adds its own states (stay-on-top, modal) to what it finds there when
    // it maps the window, so the skip is added to what is there too.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 1024);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    bool present = false;
    if (reply && reply->type == XCB_ATOM_ATOM && reply->format == 32) {
        const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(reply));
        const int count = xcb_get_property_value_length(reply) / int(sizeof(xcb_atom_t));
        for (int i = 0; i < count && !present; ++i)
            present = atoms[i] == skip;
    }
    std::free(reply);
    if (!present)
        xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1,
                            &skip);
    xcb_flush(connection);
#else
    Q_UNUSED(window);
#endif
}
