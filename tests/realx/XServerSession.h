// A private X server with a window manager for tests that must see what a
// real screen shows: window shapes, stacking, frames placed by the window
// manager, and moves the window manager runs.
//
// An XServerSession starts Xvfb on a free display (it picks the number
// itself) and openbox on it, and talks to the server over its own Xlib
// connection: it finds the windows of a program it launched, reads their
// geometry and stacking, takes screenshots and sends pointer input through
// XTest. Everything it started is stopped by its pid when the session ends,
// also when a test fails half-way or the test process dies.
//
// Xlib names clash with Qt's and GoogleTest's, so this header shows no X
// types; windows are plain XIDs.
#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <QString>
#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

struct _XDisplay;

using XWindow = unsigned long;

// A process the tests started. Destroying it stops it: SIGTERM, then
// SIGKILL if it has not ended within a few seconds.
class ChildProcess {
public:
    ChildProcess() = default;
    // Starts argv[0] (looked up in PATH) with the given environment.
    // keepFd stays open in the child; quiet sends its output to /dev/null.
    ChildProcess(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 int keepFd = -1, bool quiet = false);
    ~ChildProcess();
    ChildProcess(ChildProcess&& other) noexcept;
    ChildProcess& operator=(ChildProcess&& other) noexcept;
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    pid_t pid() const { return pid_; }
    bool running();
    void stop();

private:
    pid_t pid_ = -1;
    bool reaped_ = true;
};

// Pixels of a part of the screen, as 0xRRGGBB, addressed in screen
// coordinates.
class Screenshot {
public:
    Screenshot() = default;
    Screenshot(QRect area, std::vector<unsigned> pixels)
        : area_(area), pixels_(std::move(pixels)) {}

    QRect area() const { return area_; }
    bool contains(QPoint p) const { return area_.contains(p); }
    unsigned rgb(QPoint p) const {
        return pixels_[std::size_t(p.y() - area_.y()) * std::size_t(area_.width()) +
                       std::size_t(p.x() - area_.x())];
    }
    QImage toImage() const;

private:
    QRect area_;
    std::vector<unsigned> pixels_;
};

// Repeats condition every few milliseconds until it holds or limit has
// passed; true when it held.
bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit);

// The desktops a session can run: Xvfb with openbox, or GNOME's compositor
// mutter, headless on a virtual monitor, a Wayland session whose X server
// is its XWayland (with a session bus of its own, as a desktop has).
enum class Desktop { Openbox, Mutter };

class XServerSession {
public:
    // Starts the desktop (a screen of that size, 24 bits, no TCP) and returns
    // once its window manager answers requests. Throws std::runtime_error
    // when it cannot be started.
    explicit XServerSession(QSize screen = QSize(1280, 1024), Desktop desktop = Desktop::Openbox);
    // The programs the desktop needs are installed.
    static bool installed(Desktop desktop);
    ~XServerSession();
    XServerSession(const XServerSession&) = delete;
    XServerSession& operator=(const XServerSession&) = delete;

    QString displayName() const { return QStringLiteral(":%1").arg(displayNumber_); }
    QRect screenRect() const;

    // Starts a Qt program on this display (xcb platform), with the extra
    // environment given ("QT_SCALE_FACTOR=2").
    ChildProcess launch(const std::vector<std::string>& argv,
                        const std::vector<std::string>& extraEnvironment = {}) const;

    // The managed windows (the window manager's client list) of process pid,
    // with their WM_NAME.
    struct Client {
        XWindow id;
        std::string name;
    };
    std::vector<Client> clientsOf(pid_t pid) const;
    bool managed(XWindow window) const;

    // The window's own rectangle on the screen, and that of the window that
    // stands for it among the root's children: the window manager's frame
    // around it, or the window itself where it has none.
    QRect clientRect(XWindow window) const;
    XWindow topLevelOf(XWindow window) const;
    QRect outerRect(XWindow window) const { return clientRect(topLevelOf(window)); }
    // The client rectangle with the frame the window manager draws around
    // it (_NET_FRAME_EXTENTS); without the invisible borders some window
    // managers' frames add for resizing.
    QRect frameRect(XWindow window) const;
    // The window's bounding shape, relative to its top-left corner: its
    // whole rectangle when it has none of its own.
    QRegion shapeOf(XWindow window) const;
    bool viewable(XWindow window) const;
    // The root's viewable children, bottom first.
    std::vector<XWindow> stacking() const;
    // The clients as the window manager stacks them, bottom first
    // (_NET_CLIENT_LIST_STACKING): under a compositor that draws the X
    // windows itself (mutter) the root's children need not follow it.
    std::vector<XWindow> clientStacking() const;
    // Index of window's top-level in stacking(); -1 when it is not there.
    int stackingIndex(XWindow window) const;

    // What a task bar reads of a window: the names of the atoms in an atom
    // list property (_NET_WM_STATE), a UTF-8 text property
    // (_NET_WM_ICON_NAME), and WM_TRANSIENT_FOR (0 when not set).
    std::vector<std::string> atomNames(XWindow window, const char* property) const;
    std::string utf8Property(XWindow window, const char* property) const;
    XWindow transientFor(XWindow window) const;

    // Asks the window manager, as a pager would, to activate, close or
    // minimise a window; returns at once.
    void requestActivate(XWindow window) const;
    void requestClose(XWindow window) const;
    void requestMinimise(XWindow window) const;
    XWindow activeWindow() const;
    // Returns once the client owning the window has taken in everything sent
    // to it before the call (typed keys, clicks) and what it posted to itself
    // while handling those, so that the next step is timed from its own
    // start and not from the end of a backlog. Pings the client twice in
    // turn (_NET_WM_PING): a client answers a ping as it reads it, before
    // handling the input read with it, and the second answer comes only on
    // its next round of events, after that input. False after the timeout
    // if no answer came.
    bool waitUntilHandled(XWindow window, std::chrono::milliseconds timeout) const;

    // Starts a task bar, tint2, along the screen's bottom edge: its task
    // buttons stand from the left, taskButtonWidth wide, and a left click
    // on one minimises its window when that is active (or one transient for
    // it), else activates it. Returns the rectangle of the first button once
    // the task bar is shown; throws std::runtime_error when it cannot be
    // started.
    static constexpr int taskButtonWidth = 200;
    QRect startTaskbar();
    static bool taskbarInstalled();

    // Records the window's map and unmap notifications from now on.
    void watchMapping(XWindow window);
    // The notifications recorded so far for window, in order: true for a
    // map, false for an unmap.
    std::vector<bool> mappingHistory(XWindow window);

    // Pointer input as a user would give it, through XTest.
    void movePointer(QPoint p) const;
    void pressButton(int button) const;
    void releaseButton(int button) const;
    void click(QPoint p, int button = 1) const;
    // Keys as a user would type them, through XTest: the printable ASCII
    // characters of a path (with Shift where the keyboard needs it), and one
    // key by its keysym name ("Return").
    void typeText(const std::string& text) const;
    void pressKey(const char* keysymName) const;
    // Keys held together, pressed in order and released the other way
    // round: {"Control_L", "a"}.
    void pressChord(const std::vector<const char*>& keysymNames) const;

    // The root's children and the window manager's clients, one a line, for
    // failure messages.
    std::string describeWindows() const;

    Screenshot grab(QRect area) const;
    Screenshot grabScreen() const { return grab(screenRect()); }

private:
    void start();
    void startMutter();
    void waitForWindowManager();
    void shutDown();
    void readEvents();
    unsigned long atom(const char* name) const;
    std::vector<unsigned long> windowListProperty(XWindow window, const char* name) const;
    void sendRootMessage(XWindow window, const char* type, long l0, long l1, long l2) const;

    // XDG_RUNTIME_DIR of the programs started here; removed at the end.
    std::string runtimeDir_;
    Desktop desktop_;
    ChildProcess xvfb_;
    ChildProcess sessionBus_;
    // The X server's authority file, where it asks for one (XWayland).
    std::string authority_;
    ChildProcess windowManager_;
    ChildProcess taskbar_;
    _XDisplay* display_ = nullptr;
    int displayNumber_ = -1;
    QSize screenSize_;
    std::vector<std::pair<XWindow, bool>> mappingEvents_;
};

// Elapsed-time budget measured from a start point, for deadlines shared by
// several waits.
class Deadline {
public:
    explicit Deadline(std::chrono::milliseconds total)
        : end_(std::chrono::steady_clock::now() + total) {}
    std::chrono::milliseconds left() const {
        const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(
            end_ - std::chrono::steady_clock::now());
        return rest.count() > 0 ? rest : std::chrono::milliseconds(0);
    }

private:
    std::chrono::steady_clock::time_point end_;
};
