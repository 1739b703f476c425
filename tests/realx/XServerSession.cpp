// The X server, window manager and program processes of the real-screen
// tests, and what the tests ask of the server. Qt headers come first: the
// Xlib headers define macros (None, Bool, Status) that Qt's own use.
#include "XServerSession.h"

#include <QColor>
#include <QImage>
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/shape.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// Runs an X server or a headless Wayland compositor, a window manager and the program under test
// as child processes, then questions and drives them over one Xlib connection. The constructor
// starts the servers in order of dependence and waits until the window manager answers; shutDown()
// ends everything in the reverse sense and also cleans up after a failed start. Queries mostly
// read window properties through windowListProperty(), and requests go out as client messages
// through sendRootMessage(). Requests return before the window manager has acted on them, so
// callers pair them with waitUntil(), the polling loop that the start-up code uses as well.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// A window that goes away between two requests is no reason to end the
// test process, as Xlib's default handler would.
int ignoreError(Display*, XErrorEvent*) {
    // Xlib ignores this value. The failed request still reports failure through its own result,
    // which is why the queries below test what each call returns.
    return 0;
}

// The test process's environment for a child on the given display: the
// display and platform replaced, anything that would scale or redirect Qt's
// windows left out.
std::vector<std::string> environmentFor(const std::string& display, const std::string& runtimeDir) {
    // Each entry ends in '=' so that the prefix test matches a whole variable name:
    // "QT_QPA_PLATFORM=" does not match "QT_QPA_PLATFORMTHEME=x", which therefore needs an entry
    // of its own.
    static const char* const dropped[] = {"DISPLAY=",
                                          "WAYLAND_DISPLAY=",
                                          "XAUTHORITY=",
                                          "QT_QPA_PLATFORM=",
                                          "QT_QPA_PLATFORMTHEME=",
                                          "QT_SCALE_FACTOR=",
                                          "QT_SCREEN_SCALE_FACTORS=",
                                          "QT_AUTO_SCREEN_SCALE_FACTOR=",
                                          "QT_ENABLE_HIGHDPI_SCALING=",
                                          "QT_FONT_DPI=",
                                          "XDG_RUNTIME_DIR="};
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        // rfind with position 0 can match only at the start of the entry, so this is a starts-with
        // test and a name inside some other variable's value drops nothing.
        const bool drop = std::any_of(std::begin(dropped), std::end(dropped),
                                      [&](const char* d) { return entry.rfind(d, 0) == 0; });
        if (!drop) env.push_back(entry);
    }
    // The inherited values of these three were filtered out above, so the child finds a single
    // entry for each.
    env.push_back("DISPLAY=" + display);
    env.push_back("QT_QPA_PLATFORM=xcb");
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir);
    return env;
}

// Reads the display number Xvfb writes to its -displayfd pipe once it
// accepts connections; -1 when it ends or stays silent.
int readDisplayNumber(int fd, std::chrono::milliseconds limit) {
    // One deadline covers the whole read, however many polls it takes, so output arriving in small
    // pieces cannot stretch the limit.
    const Deadline deadline(limit);
    std::string text;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, int(deadline.left().count()));
        if (ready < 0 && errno == EINTR) continue;
        // Zero means the time ran out; a negative result other than an interrupted call is an
        // error. Both count as no display.
        if (ready <= 0) return -1;
        char buffer[32];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        // End of file arrives once no process holds the pipe's write end any more, which is how an
        // Xvfb that exits early is noticed before the limit.
        if (n <= 0) return -1;
        text.append(buffer, std::size_t(n));
        // The newline marks the number as complete. If "1" and "07\n" arrive separately, stopping
        // at the first read would give display 1 instead of 107.
        if (text.find('\n') != std::string::npos) return std::atoi(text.c_str());
    }
}

} // namespace

// ---------------------------------------------------------------------------

ChildProcess::ChildProcess(const std::vector<std::string>& argv,
                           const std::vector<std::string>& environment, int keepFd, bool quiet) {
    // Both pointer arrays are built before the fork, because allocating memory in the child is not
    // async-signal-safe. They borrow the characters of argv and environment, which stay alive
    // until the exec, and each ends in the null pointer that exec requires.
    std::vector<char*> args;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<char*> env;
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);

    // Taken before the fork so that the child can compare it with its parent's pid.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid < 0) throw std::runtime_error("fork failed: " + std::string(std::strerror(errno)));
    if (pid == 0) {
        // Only async-signal-safe calls from here to exec. A child must not
        // outlive a test process that was killed (by a ctest time-out, say).
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // If the parent died before prctl took effect, no death signal will come. The child has
        // then been given another parent, so a changed parent pid tells it to leave.
        if (::getppid() != parent) ::_exit(127);
        // Clears close-on-exec for this one descriptor, so the program started can write to it;
        // the pipe in start() is created with that flag on both ends.
        if (keepFd >= 0) ::fcntl(keepFd, F_SETFD, 0);
        if (quiet) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
        }
        ::execvpe(args[0], args.data(), env.data());
        ::_exit(127);
    }
    // Only the parent gets here. A failed exec is not reported by the constructor: it shows as a
    // child that ends with status 127, so callers that depend on the program must check running()
    // or wait for a sign of life.
    pid_ = pid;
    reaped_ = false;
}

ChildProcess::~ChildProcess() {
    stop();
}

// The source is left with pid -1 and marked as reaped, so its destructor sends no signal. The mark
// matters, since kill() with pid -1 addresses every process the user may signal.
ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)), reaped_(std::exchange(other.reaped_, true)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        // The process held so far is ended first; overwriting its pid would leave it running with
        // nobody to stop or reap it.
        stop();
        pid_ = std::exchange(other.pid_, -1);
        reaped_ = std::exchange(other.reaped_, true);
    }
    return *this;
}

bool ChildProcess::running() {
    // After reaping, the system may give the pid to another process, so it must not be waited for
    // or signalled again.
    if (reaped_) return false;
    int status = 0;
    // With WNOHANG, waitpid returns 0 while the child runs and its pid once it has ended. Asking
    // therefore also reaps the child, which is why this method is not const.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) reaped_ = true;
    return !reaped_;
}

void ChildProcess::stop() {
    // Covers a process that was never started, was moved away or has already ended, so stop() can
    // be called repeatedly.
    if (!running()) return;
    ::kill(pid_, SIGTERM);
    // The condition reaps the child as soon as it ends. One that ignores SIGTERM for five seconds
    // is killed, and the blocking waitpid then collects it so that no zombie remains.
    if (!waitUntil([this] { return !running(); }, 5s)) {
        ::kill(pid_, SIGKILL);
        int status = 0;
        ::waitpid(pid_, &status, 0);
        reaped_ = true;
    }
}

// ---------------------------------------------------------------------------

QImage Screenshot::toImage() const {
    // Image coordinates start at 0 while rgb() takes screen positions: for an area whose top-left
    // is (100, 50), image pixel (3, 2) is read from screen position (103, 52).
    QImage image(area_.size(), QImage::Format_RGB32);
    for (int y = 0; y < area_.height(); ++y)
        for (int x = 0; x < area_.width(); ++x)
            image.setPixel(x, y, 0xFF000000u | rgb(area_.topLeft() + QPoint(x, y)));
    return image;
}

bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const Deadline deadline(limit);
    for (;;) {
        // The condition is tested before the deadline, so it runs at least once even with a limit
        // of zero, and once more after the last sleep.
        if (condition()) return true;
        if (deadline.left().count() == 0) return false;
        // The sleep is cut to the time left: with 7 ms remaining it lasts 7 ms, not 20.
        std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(20ms, deadline.left()));
    }
}

// ---------------------------------------------------------------------------

XServerSession::XServerSession(QSize screen, Desktop desktop)
    : desktop_(desktop), screenSize_(screen) {
    try {
        if (desktop_ == Desktop::Mutter)
            startMutter();
        else
            start();
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the connection
        // and the runtime directory have to be released here.
        shutDown();
        throw;
    }
}

XServerSession::~XServerSession() {
    shutDown();
}

void XServerSession::start() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char runtimeDir[] = "/tmp/vfe-realx-XXXXXX";
    if (!::mkdtemp(runtimeDir)) throw std::runtime_error("cannot make a runtime directory");
    runtimeDir_ = runtimeDir;

    // fds[0] is the end read here and fds[1] the one Xvfb writes to. Close-on-exec keeps both out
    // of other children; ChildProcess lifts it for the descriptor named as keepFd.
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        env.emplace_back(*e);
    try {
        // Xvfb chooses a free display number itself and reports it through the pipe, so parallel
        // test runs need not agree on one. With -noreset it keeps its state when the last client
        // disconnects.
        xvfb_ = ChildProcess({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                              std::to_string(screenSize_.width()) + "x" +
                                  std::to_string(screenSize_.height()) + "x24",
                              "-dpi", "96", "-nolisten", "tcp", "-noreset"},
                             env, fds[1], true);
    } catch (...) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw;
    }
    ::close(fds[1]);
    // The parent's own copy of the write end must be closed by now, or the read would never see
    // end of file and a failed start would take the full 30 seconds.
    displayNumber_ = readDisplayNumber(fds[0], 30s);
    ::close(fds[0]);
    if (displayNumber_ < 0)
        throw std::runtime_error("Xvfb did not start (scripts/deps.sh installs the package xvfb)");

    // The handler applies to the whole process, not to one connection, so it also covers the extra
    // connection that waitUntilHandled() opens.
    XSetErrorHandler(ignoreError);
    const std::string name = displayName().toStdString();
    display_ = XOpenDisplay(name.c_str());
    if (!display_) throw std::runtime_error("cannot connect to the X server at " + name);

    windowManager_ =
        ChildProcess({"openbox", "--sm-disable"}, environmentFor(name, runtimeDir_), -1, true);
    waitForWindowManager();
}

namespace {

bool onPath(const char* name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "";
    // The bound includes size() and the end is clamped to it, so the last folder, which has no
    // colon after it, is tried too. For "/usr/bin:/bin" begin takes the values 0 and 9, then 14,
    // which is past the size of 13.
    for (std::size_t begin = 0; begin <= folders.size();) {
        const std::size_t end = std::min(folders.find(':', begin), folders.size());
        if (::access((folders.substr(begin, end - begin) + "/" + name).c_str(), X_OK) == 0)
            return true;
        begin = end + 1;
    }
    return false;
}

} // namespace

bool XServerSession::installed(Desktop desktop) {
    if (desktop == Desktop::Mutter)
        return onPath("mutter") && onPath("Xwayland") && onPath("dbus-daemon");
    return onPath("Xvfb") && onPath("openbox");
}

bool XServerSession::taskbarInstalled() {
    return onPath("tint2");
}

QRect XServerSession::startTaskbar() {
    const int height = 30;
    const std::string config = runtimeDir_ + "/tint2rc";
    // The stream is a temporary, destroyed at the end of this statement, so the file is written
    // and closed before tint2 starts and reads it.
    std::ofstream(config) << "panel_items = T\n"
                             "panel_position = bottom left horizontal\n"
                             "panel_size = 100% "
                          << height
                          << "\n"
                             "panel_margin = 0 0\n"
                             "panel_padding = 0 0 0\n"
                             "taskbar_padding = 0 0 0\n"
                             "taskbar_mode = single_desktop\n"
                             "task_maximum_size = "
                          << taskButtonWidth << " " << height
                          << "\n"
                             "task_text = 1\n"
                             "task_icon = 1\n"
                             "mouse_left = toggle_iconify\n";
    std::vector<std::string> env = environmentFor(displayName().toStdString(), runtimeDir_);
    // The authority path is set only by startMutter(); environmentFor() has removed any inherited
    // one, so adding it here gives a single entry.
    if (!authority_.empty()) env.push_back("XAUTHORITY=" + authority_);
    taskbar_ = ChildProcess({"tint2", "-c", config}, env, -1, true);
    XWindow panel = 0;
    const bool shown = waitUntil(
        [&] {
            // The panel is looked for by window class among the managed windows, and it counts
            // only once it is viewable, since a click before that would not reach it.
            for (XWindow w : windowListProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) {
                XClassHint hint{};
                if (!XGetClassHint(display_, w, &hint)) continue;
                const bool tint2 = hint.res_name && std::strcmp(hint.res_name, "tint2") == 0;
                // The comparison comes first because these calls release the strings that the hint
                // points to.
                XFree(hint.res_name);
                XFree(hint.res_class);
                if (tint2 && viewable(w)) panel = w;
            }
            return panel != 0;
        },
        10s);
    if (!shown) throw std::runtime_error("tint2 did not show its panel");
    const QRect bar = clientRect(panel);
    // With margins and paddings of zero the first task button starts at the panel's left edge, so
    // its rectangle can be computed. It fits the program's entry only as long as that is the first
    // task in the bar.
    return QRect(bar.x(), bar.y(), taskButtonWidth, bar.height());
}

// mutter writes which X display its XWayland serves to its log, and the
// authority file beside its Wayland socket. Its session bus is one of the
// test's own, so that both are stopped by their pids like every other
// process here.
void XServerSession::startMutter() {
    char runtimeDir[] = "/tmp/vfe-realx-XXXXXX";
    if (!::mkdtemp(runtimeDir)) throw std::runtime_error("cannot make a runtime directory");
    runtimeDir_ = runtimeDir;
    std::vector<std::string> env;
    // The inherited session bus address goes too, so that nothing started here talks to the user's
    // own bus; the private one is added once it exists.
    static const char* const dropped[] = {"DISPLAY=", "WAYLAND_DISPLAY=", "XAUTHORITY=",
                                          "XDG_RUNTIME_DIR=", "DBUS_SESSION_BUS_ADDRESS="};
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (std::none_of(std::begin(dropped), std::end(dropped),
                         [&](const char* d) { return entry.rfind(d, 0) == 0; }))
            env.push_back(entry);
    }
    env.push_back("XDG_RUNTIME_DIR=" + runtimeDir_);
    const std::string bus = runtimeDir_ + "/bus";
    sessionBus_ = ChildProcess(
        {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=unix:path=" + bus}, env,
        -1, true);
    // The wait also ends when the daemon exits, so a missing program fails at once and not after
    // 30 seconds. The second test tells that case from a socket that has appeared.
    if (!waitUntil([&] { return std::filesystem::exists(bus) || !sessionBus_.running(); }, 30s) ||
        !sessionBus_.running())
        throw std::runtime_error("dbus-daemon did not start (scripts/deps.sh installs dbus)");
    env.push_back("DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus);

    const std::string log = runtimeDir_ + "/mutter.log";
    // The log path becomes the shell's $0 and the words after it "$@". Because of exec, mutter
    // replaces the shell and keeps its pid, so stop() signals mutter itself. The redirection takes
    // the place of the /dev/null that the quiet flag set up.
    windowManager_ = ChildProcess(
        {"sh", "-c", "exec \"$@\" >\"$0\" 2>&1", log, "mutter", "--headless", "--wayland",
         "--virtual-monitor",
         std::to_string(screenSize_.width()) + "x" + std::to_string(screenSize_.height()),
         "--wayland-display=vfe-wayland"},
        env, -1, true);
    const std::string announced = "Using public X11 display :";
    const bool started = waitUntil(
        [&] {
            // The log is opened afresh and read from its beginning each time, since mutter is
            // still appending to it.
            std::ifstream in(log);
            std::string line;
            while (std::getline(in, line))
                if (const std::size_t at = line.find(announced); at != std::string::npos) {
                    // Parsing starts just behind the announced text and stops at the first
                    // character that is not a digit: "Using public X11 display :3," gives 3.
                    displayNumber_ = std::atoi(line.c_str() + at + announced.size());
                    return true;
                }
            // An early exit of mutter ends the wait as well; the test of displayNumber_ below is
            // what sorts it from an announcement.
            return !windowManager_.running();
        },
        30s);
    if (!started || displayNumber_ < 0)
        throw std::runtime_error("mutter did not start its XWayland (scripts/deps.sh installs "
                                 "mutter and xwayland)");
    // The file's name has a suffix that is not known beforehand, so it is searched for by its
    // prefix.
    for (const auto& entry : std::filesystem::directory_iterator(runtimeDir_))
        if (entry.path().filename().string().rfind(".mutter-Xwaylandauth.", 0) == 0)
            authority_ = entry.path().string();
    if (authority_.empty()) throw std::runtime_error("mutter wrote no X authority file");

    XSetErrorHandler(ignoreError);
    const std::string name = displayName().toStdString();
    // XWayland starts on the first connection, which may take it a while.
    const char* previous = std::getenv("XAUTHORITY");
    // Copied because the setenv below may invalidate the pointer that getenv returned.
    const std::string kept = previous ? previous : "";
    ::setenv("XAUTHORITY", authority_.c_str(), 1);
    // XOpenDisplay finds the authority file through this process's own environment, so XAUTHORITY
    // is changed just for the connection attempts and put back afterwards. The result of the wait
    // is not needed, as display_ stays null on failure.
    waitUntil([&] { return (display_ = XOpenDisplay(name.c_str())) != nullptr; }, 30s);
    if (previous)
        ::setenv("XAUTHORITY", kept.c_str(), 1);
    else
        ::unsetenv("XAUTHORITY");
    if (!display_) throw std::runtime_error("cannot connect to mutter's XWayland at " + name);
    waitForWindowManager();
}

// openbox announces itself early in its start-up and only then loads its
// theme and the rest; on a busy machine that takes seconds, in which it
// frames no window. It is ready once it answers a request: here, to publish
// the frame extents a window of ours would get.
void XServerSession::waitForWindowManager() {
    const Window root = DefaultRootWindow(display_);
    const bool announced = waitUntil(
        [this, root] {
            // A window manager that has exited ends the wait too, so the caller need not sit out
            // the limit; running() is asked again below to tell the outcomes apart.
            return !windowListProperty(root, "_NET_SUPPORTING_WM_CHECK").empty() ||
                   !windowManager_.running();
        },
        30s);
    if (!announced || !windowManager_.running())
        throw std::runtime_error("the window manager did not start (scripts/deps.sh installs it)");

    // A request sent while openbox is still starting may be dropped: ask
    // again until it answers.
    const Window probe = XCreateSimpleWindow(display_, root, 0, 0, 1, 1, 0, 0, 0);
    // The probe is never mapped, so it does not show on the screen or disturb the focus; frame
    // extents may be requested for a window before it is mapped.
    const bool answered = waitUntil(
        [&] {
            // Each round looks for the answer first and sends another request only if there is
            // none, so repeated requests do no more than set the same property again.
            if (!windowListProperty(probe, "_NET_FRAME_EXTENTS").empty() ||
                !windowManager_.running())
                return true;
            sendRootMessage(probe, "_NET_REQUEST_FRAME_EXTENTS", 0, 0, 0);
            return false;
        },
        60s);
    XDestroyWindow(display_, probe);
    XSync(display_, False);
    if (!answered || !windowManager_.running())
        throw std::runtime_error("the window manager started but does not answer");
}

// The order matters. The connection is closed first, because Xlib ends the whole process when a
// server goes away under an open one. Clients stop before the servers they use, and the directory
// with their sockets and logs goes last. Cleared members make a second call harmless.
void XServerSession::shutDown() {
    if (display_) XCloseDisplay(display_);
    display_ = nullptr;
    taskbar_.stop();
    windowManager_.stop();
    sessionBus_.stop();
    xvfb_.stop();
    if (!runtimeDir_.empty()) {
        // With an error code, a failed removal is reported there and not thrown, which matters
        // because the destructor calls this.
        std::error_code ignored;
        std::filesystem::remove_all(runtimeDir_, ignored);
        runtimeDir_.clear();
    }
}

QRect XServerSession::screenRect() const {
    return QRect(0, 0, DisplayWidth(display_, DefaultScreen(display_)),
                 DisplayHeight(display_, DefaultScreen(display_)));
}

ChildProcess XServerSession::launch(const std::vector<std::string>& argv,
                                    const std::vector<std::string>& extraEnvironment) const {
    std::vector<std::string> env = environmentFor(displayName().toStdString(), runtimeDir_);
    if (!authority_.empty()) env.push_back("XAUTHORITY=" + authority_);
    env.insert(env.end(), extraEnvironment.begin(), extraEnvironment.end());
    return ChildProcess(argv, env);
}

unsigned long XServerSession::atom(const char* name) const {
    // False asks the server to create an unknown atom, so a name that nobody has used yet still
    // yields a valid one.
    return XInternAtom(display_, name, False);
}

std::vector<unsigned long> XServerSession::windowListProperty(XWindow window,
                                                              const char* name) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> values;
    // Any type is accepted, so the same method reads windows, atoms and cardinals such as pids or
    // frame extents. The length counts 32-bit units: at most 4096 values are returned. A missing
    // property or a vanished window gives an empty list.
    if (XGetWindowProperty(display_, window, atom(name), 0, 4096, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success &&
        data) {
        // Xlib delivers format 32 data as an array of long, even where long has 64 bits, so the
        // elements must be read as unsigned long and not as 32-bit integers.
        if (format == 32) {
            const auto* longs = reinterpret_cast<const unsigned long*>(data);
            values.assign(longs, longs + count);
        }
        XFree(data);
    }
    return values;
}

std::vector<XServerSession::Client> XServerSession::clientsOf(pid_t pid) const {
    std::vector<Client> clients;
    for (XWindow w : windowListProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST")) {
        const std::vector<unsigned long> owner = windowListProperty(w, "_NET_WM_PID");
        // Clients that do not publish a pid cannot be attributed to a process and are left out.
        if (owner.empty() || pid_t(owner.front()) != pid) continue;
        std::string name;
        XTextProperty text{};
        if (XGetWMName(display_, w, &text) && text.value) {
            // The bytes are copied with their stated length and in the encoding of the property;
            // they are not converted.
            name.assign(reinterpret_cast<const char*>(text.value), text.nitems);
            XFree(text.value);
        }
        clients.push_back({w, name});
    }
    return clients;
}

bool XServerSession::managed(XWindow window) const {
    const auto list = windowListProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST");
    return std::find(list.begin(), list.end(), window) != list.end();
}

QRect XServerSession::clientRect(XWindow window) const {
    XWindowAttributes a{};
    // A window that is gone gives a null rectangle, which callers can tell by its being empty.
    if (!XGetWindowAttributes(display_, window, &a)) return {};
    int x = 0, y = 0;
    Window child = 0;
    // The attributes give a position relative to the parent, which is the frame once the window
    // manager has reparented the window. Translating the window's own origin to the root gives its
    // place on the screen.
    XTranslateCoordinates(display_, window, DefaultRootWindow(display_), 0, 0, &x, &y, &child);
    return QRect(x, y, a.width, a.height);
}

XWindow XServerSession::topLevelOf(XWindow window) const {
    const Window root = DefaultRootWindow(display_);
    for (Window w = window;;) {
        Window rootReturn = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        // If a window vanishes during the climb, the one asked about is returned unchanged.
        if (!XQueryTree(display_, w, &rootReturn, &parent, &children, &count)) return window;
        if (children) XFree(children);
        // For a client inside a frame, the first round finds the frame as parent and the second
        // finds the root, so the frame is returned. A window that was not reparented is its own
        // top level; a parent of 0 means w is the root itself.
        if (parent == root || parent == 0) return w;
        w = parent;
    }
}

std::vector<XWindow> XServerSession::clientStacking() const {
    return windowListProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST_STACKING");
}

QRect XServerSession::frameRect(XWindow window) const {
    const std::vector<unsigned long> extents = windowListProperty(window, "_NET_FRAME_EXTENTS");
    const QRect client = clientRect(window);
    // Without published extents the window is taken to have no frame, so the result equals
    // clientRect().
    if (extents.size() != 4) return client;
    // The extents come as left, right, top, bottom, hence the crossed indices. With 1, 1, 20, 5
    // around a client of 200x150 at (100, 100), the frame is 202x175 at (99, 80).
    return client.adjusted(-int(extents[0]), -int(extents[2]), int(extents[1]), int(extents[3]));
}

QRegion XServerSession::shapeOf(XWindow window) const {
    int count = 0, ordering = 0;
    // The rectangles are relative to the window's own origin. A window without a shape reports its
    // whole bounds, so an empty region means a shape with nothing in it, or a failed request.
    XRectangle* rects = XShapeGetRectangles(display_, window, ShapeBounding, &count, &ordering);
    QRegion region;
    for (int i = 0; i < count; ++i)
        region += QRect(rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    if (rects) XFree(rects);
    return region;
}

bool XServerSession::viewable(XWindow window) const {
    XWindowAttributes a{};
    // IsViewable requires each ancestor to be mapped too, so a mapped client inside an unmapped
    // frame does not count.
    return XGetWindowAttributes(display_, window, &a) && a.map_state == IsViewable;
}

std::vector<XWindow> XServerSession::stacking() const {
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<XWindow> order;
    if (XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children,
                   &count)) {
        // The server lists the root's children from bottom to top, and the filter keeps that
        // order, so a higher index lies further to the front.
        for (unsigned i = 0; i < count; ++i)
            if (viewable(children[i])) order.push_back(children[i]);
        if (children) XFree(children);
    }
    return order;
}

int XServerSession::stackingIndex(XWindow window) const {
    const std::vector<XWindow> order = stacking();
    // The list holds the root's children, so a reparented client has to be looked up by its frame.
    // A window that is not shown gives -1 and so compares as below every shown one.
    const auto at = std::find(order.begin(), order.end(), topLevelOf(window));
    return at == order.end() ? -1 : int(at - order.begin());
}

void XServerSession::sendRootMessage(XWindow window, const char* type, long l0, long l1,
                                     long l2) const {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom(type);
    event.xclient.format = 32;
    event.xclient.data.l[0] = l0;
    event.xclient.data.l[1] = l1;
    event.xclient.data.l[2] = l2;
    // These requests are addressed to the root with the substructure masks, which is where a
    // window manager listens; the window concerned is named inside the event.
    XSendEvent(display_, DefaultRootWindow(display_), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    // The flush sends the message but waits for nothing, so the effect has to be awaited
    // separately.
    XFlush(display_);
}

std::vector<std::string> XServerSession::atomNames(XWindow window, const char* property) const {
    std::vector<std::string> names;
    for (unsigned long a : windowListProperty(window, property)) {
        char* name = XGetAtomName(display_, a);
        // An atom that cannot be named leaves an empty string, so the result has as many entries
        // as the property.
        names.emplace_back(name ? name : "");
        if (name) XFree(name);
    }
    return names;
}

std::string XServerSession::utf8Property(XWindow window, const char* property) const {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Asking for one type makes Xlib return no items when the property has another, so text in a
    // different encoding reads as empty.
    if (XGetWindowProperty(display_, window, atom(property), 0, 4096, False, atom("UTF8_STRING"),
                           &type, &format, &count, &after, &data) == Success &&
        data) {
        if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
        XFree(data);
    }
    return text;
}

XWindow XServerSession::transientFor(XWindow window) const {
    Window parent = 0;
    // Both a missing hint and a hint of 0 come out as 0, so callers cannot tell them apart.
    return XGetTransientForHint(display_, window, &parent) ? parent : 0;
}

void XServerSession::typeText(const std::string& text) const {
    // Letters and digits are their own keysym names, but punctuation has spelled-out ones. Any
    // further punctuation typed by a test needs an entry here.
    static const std::pair<char, const char*> named[] = {{'/', "slash"}, {'.', "period"},
                                                         {'-', "minus"}, {'_', "underscore"},
                                                         {' ', "space"}, {'~', "asciitilde"}};
    const KeyCode shift = XKeysymToKeycode(display_, XK_Shift_L);
    for (char c : text) {
        const char letter[2] = {c, 0};
        const char* name = letter;
        for (const auto& [character, keysymName] : named)
            if (character == c) name = keysymName;
        const KeySym keysym = XStringToKeysym(name);
        const KeyCode code = XKeysymToKeycode(display_, keysym);
        // The key's first level is its unshifted symbol.
        const bool shifted = XkbKeycodeToKeysym(display_, code, 0, 0) != keysym;
        // Shift is held around the key only when the symbol is not on the first level: 'a' is
        // typed plainly, while 'A' is sent as Shift down, key down, key up, Shift up.
        if (shifted) XTestFakeKeyEvent(display_, shift, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
        XTestFakeKeyEvent(display_, code, False, CurrentTime);
        if (shifted) XTestFakeKeyEvent(display_, shift, False, CurrentTime);
    }
    // Returns once the server has processed the key events; the program that receives them may not
    // have read them yet.
    XSync(display_, False);
}

void XServerSession::pressKey(const char* keysymName) const {
    const KeyCode code = XKeysymToKeycode(display_, XStringToKeysym(keysymName));
    XTestFakeKeyEvent(display_, code, True, CurrentTime);
    XTestFakeKeyEvent(display_, code, False, CurrentTime);
    XSync(display_, False);
}

void XServerSession::pressChord(const std::vector<const char*>& keysymNames) const {
    std::vector<KeyCode> codes;
    for (const char* name : keysymNames)
        codes.push_back(XKeysymToKeycode(display_, XStringToKeysym(name)));
    // Keys go down in the order given and come up in reverse, so modifiers must be listed first:
    // Control_L and o give Control down, o down, o up, Control up.
    for (const KeyCode code : codes)
        XTestFakeKeyEvent(display_, code, True, CurrentTime);
    for (auto code = codes.rbegin(); code != codes.rend(); ++code)
        XTestFakeKeyEvent(display_, *code, False, CurrentTime);
    XSync(display_, False);
}

void XServerSession::requestActivate(XWindow window) const {
    // Source 2: a pager, which window managers obey without focus-stealing
    // rules.
    sendRootMessage(window, "_NET_ACTIVE_WINDOW", 2, CurrentTime, 0);
}

void XServerSession::requestClose(XWindow window) const {
    // This message carries the time stamp first and the source second, the other way round from
    // _NET_ACTIVE_WINDOW.
    sendRootMessage(window, "_NET_CLOSE_WINDOW", CurrentTime, 2, 0);
}

void XServerSession::requestMinimise(XWindow window) const {
    sendRootMessage(window, "WM_CHANGE_STATE", IconicState, 0, 0);
}

XWindow XServerSession::activeWindow() const {
    const auto active = windowListProperty(DefaultRootWindow(display_), "_NET_ACTIVE_WINDOW");
    // A missing property and a property of 0 both mean that no window is active.
    return active.empty() ? 0 : active.front();
}

bool XServerSession::waitUntilHandled(XWindow window, std::chrono::milliseconds timeout) const {
    // A connection of its own, so that the answers (sent to the root window
    // for its structure watchers) do not pile up in this one's queue.
    const std::string name = displayName().toStdString();
    Display* display = XOpenDisplay(name.c_str());
    if (!display) throw std::runtime_error("cannot open display " + name);
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, StructureNotifyMask);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The time limit covers both rounds together.
    const auto end = std::chrono::steady_clock::now() + timeout;
    bool answered = true;
    // A client reads its events in order, so its answer to a ping shows that it has read those
    // sent to it earlier. The second ping goes out only after the first is answered, so the client
    // must have come back to its event loop in between.
    for (long round = 1; round <= 2 && answered; ++round) {
        // The ping's time stamp marks this round's answer apart from the
        // window manager's own pings.
        const long stamp = 0x7e570000 + round;
        XEvent event{};
        event.xclient.type = ClientMessage;
        event.xclient.window = window;
        event.xclient.message_type = protocols;
        event.xclient.format = 32;
        event.xclient.data.l[0] = long(ping);
        event.xclient.data.l[1] = stamp;
        event.xclient.data.l[2] = long(window);
        // With an empty event mask the server delivers the event to the client that created the
        // window, whatever that client has selected.
        XSendEvent(display, window, False, NoEventMask, &event);
        XFlush(display);
        answered = false;
        while (!answered && std::chrono::steady_clock::now() < end) {
            // Events already in Xlib's queue do not make the socket readable, so the queue must be
            // drained before polling, or an answer that has arrived could be waited for in vain.
            while (!answered && XPending(display)) {
                XEvent reply;
                XNextEvent(display, &reply);
                answered = reply.type == ClientMessage && reply.xclient.message_type == protocols &&
                           Atom(reply.xclient.data.l[0]) == ping &&
                           reply.xclient.data.l[1] == stamp;
            }
            if (answered) break;
            pollfd fd{ConnectionNumber(display), POLLIN, 0};
            // The time left can reach zero or less between the loop's test and this point; it is
            // raised to 1 ms because poll() takes a negative value as waiting forever.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            ::poll(&fd, 1, int(std::max<long>(1, left.count())));
        }
    }
    XCloseDisplay(display);
    return answered;
}

void XServerSession::watchMapping(XWindow window) {
    // Changes made before this call are not recorded, so it must come before the action under
    // test. The sync makes sure the server has the selection when the method returns.
    XSelectInput(display_, window, StructureNotifyMask);
    XSync(display_, False);
}

void XServerSession::readEvents() {
    // The round trip brings in each event the server has produced so far, so the loop below does
    // not miss changes already made.
    XSync(display_, False);
    while (XPending(display_)) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == MapNotify)
            mappingEvents_.emplace_back(event.xmap.window, true);
        else if (event.type == UnmapNotify)
            mappingEvents_.emplace_back(event.xunmap.window, false);
    }
}

std::vector<bool> XServerSession::mappingHistory(XWindow window) {
    readEvents();
    // The record is never cleared here, so each call returns the whole sequence since watching
    // began, oldest first. A window hidden and then shown again gives false, true.
    std::vector<bool> history;
    for (const auto& [w, mapped] : mappingEvents_)
        if (w == window) history.push_back(mapped);
    return history;
}

void XServerSession::movePointer(QPoint p) const {
    // Screen -1 stands for the screen the pointer is on; the coordinates are relative to the root
    // window.
    XTestFakeMotionEvent(display_, -1, p.x(), p.y(), CurrentTime);
    XSync(display_, False);
}

void XServerSession::pressButton(int button) const {
    XTestFakeButtonEvent(display_, unsigned(button), True, CurrentTime);
    XSync(display_, False);
}

void XServerSession::releaseButton(int button) const {
    XTestFakeButtonEvent(display_, unsigned(button), False, CurrentTime);
    XSync(display_, False);
}

void XServerSession::click(QPoint p, int button) const {
    // Button events carry no position of their own, so the pointer has to be in place before the
    // press.
    movePointer(p);
    pressButton(button);
    releaseButton(button);
}

Screenshot XServerSession::grab(QRect area) const {
    // Parts outside the screen are cut off, since XGetImage fails on them. The Screenshot carries
    // the clipped area, which may be smaller than the one asked for.
    area &= screenRect();
    std::vector<unsigned> pixels(std::size_t(area.width()) * std::size_t(area.height()));
    // An area wholly off the screen gives an empty picture and not an error; the server would
    // reject a size of zero.
    if (area.isEmpty()) return Screenshot(area, std::move(pixels));
    XImage* image = XGetImage(display_, DefaultRootWindow(display_), area.x(), area.y(),
                              unsigned(area.width()), unsigned(area.height()), AllPlanes, ZPixmap);
    if (!image) throw std::runtime_error("XGetImage failed");
    const auto channel = [](unsigned long pixel, unsigned long mask) {
        // The mask's lowest set bit gives the shift, and the remaining value is scaled to 0..255.
        // For mask 0xF800 the shift is 11 and max is 31, so a value of 16 becomes 131; an 8-bit
        // channel stays as it is. The mask must not be zero, since counting its trailing zeros
        // would be undefined.
        const int shift = __builtin_ctzl(mask);
        const unsigned long max = mask >> shift;
        return unsigned(((pixel & mask) >> shift) * 255 / max);
    };
    std::size_t i = 0;
    for (int y = 0; y < area.height(); ++y)
        for (int x = 0; x < area.width(); ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            // Packed as 0xRRGGBB with the top byte zero, row by row from the top; toImage() adds
            // the opaque alpha.
            pixels[i++] = channel(pixel, image->red_mask) << 16 |
                          channel(pixel, image->green_mask) << 8 | channel(pixel, image->blue_mask);
        }
    XDestroyImage(image);
    return Screenshot(area, std::move(pixels));
}

std::string XServerSession::describeWindows() const {
    std::string text;
    const auto describe = [&](XWindow w) {
        const QRect r = clientRect(w);
        char line[160];
        // The signs in the format are always printed, giving the usual X geometry such as
        // 640x480+10-5 for a window that begins above the screen.
        std::snprintf(line, sizeof line, "\n  0x%lx %dx%d%+d%+d %s", w, r.width(), r.height(),
                      r.x(), r.y(), viewable(w) ? "viewable" : "not viewable");
        text += line;
        XTextProperty name{};
        if (XGetWMName(display_, w, &name) && name.value) {
            text +=
                " \"" + std::string(reinterpret_cast<const char*>(name.value), name.nitems) + "\"";
            XFree(name.value);
        }
        const auto pid = windowListProperty(w, "_NET_WM_PID");
        if (!pid.empty()) text += " pid " + std::to_string(pid.front());
    };
    text += "\nroot's children, bottom first:";
    Window rootReturn = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &rootReturn, &parent, &children,
                   &count)) {
        // Unmapped children of the root are left out here, while the client list below also names
        // hidden clients and marks them "not viewable". A framed client appears by its frame in
        // the first list and by its own window in the second.
        for (unsigned i = 0; i < count; ++i)
            if (viewable(children[i])) describe(children[i]);
        if (children) XFree(children);
    }
    text += "\nclient list:";
    for (XWindow w : windowListProperty(DefaultRootWindow(display_), "_NET_CLIENT_LIST"))
        describe(w);
    return text;
}
