// The program under GNOME's compositor, mutter, as a GNOME session runs it:
// a Wayland session (headless, on a virtual 1920 x 1080 monitor) whose X
// server is its XWayland, where the program runs as an X11 client. What the
// openbox tests check of the start-up holds here too: the windows stand
// where the layouts put them, SOURCE and RESULT have tool-window frames,
// the splash keeps its shape and floats above the program's other windows,
// and the program has one task-bar entry, named with the application title,
// through which it is minimised and restored.
#include "StoredSplashShape.h"
#include "XServerSession.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using namespace std::chrono_literals;

std::string rectText(QRect r) {
    return "(" + std::to_string(r.x()) + ", " + std::to_string(r.y()) + ", " +
           std::to_string(r.width()) + " x " + std::to_string(r.height()) + ")";
}

class MutterDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (!XServerSession::installed(Desktop::Mutter))
            GTEST_SKIP() << "mutter, Xwayland or dbus-daemon is not installed (scripts/deps.sh "
                            "TEST_PACKAGES installs mutter, xwayland and dbus)";
        server = std::make_unique<XServerSession>(QSize(1920, 1080), Desktop::Mutter);
        program = server->launch({VFE_PROGRAM});
        ASSERT_TRUE(waitUntil(
            [&] {
                mainWindow = shown("VELMORA FIND EDGES V1");
                entry = shown("Velmora FIND EDGES V1");
                source = shown("SOURCE");
                result = shown("RESULT");
                splash = shown("");
                return mainWindow && entry && source && result && splash;
            },
            30s))
            << "the program's windows did not all appear" << server->describeWindows();
    }

    XWindow shown(const std::string& name) const {
        for (const XServerSession::Client& c : server->clientsOf(program.pid()))
            if (c.name == name && server->viewable(c.id)) return c.id;
        return 0;
    }

    bool allows(XWindow window, const char* action) const {
        const std::vector<std::string> actions =
            server->atomNames(window, "_NET_WM_ALLOWED_ACTIONS");
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    }

    std::unique_ptr<XServerSession> server;
    ChildProcess program;
    // The task-bar entry's window, which nobody sees.
    XWindow mainWindow = 0, entry = 0, source = 0, result = 0, splash = 0;
};

// The splash is checked first: it goes five seconds after it was made.
TEST_F(MutterDesktop, TheSplashKeepsItsShapeAboveTheOtherWindows) {
    const QRegion stored = storedSplashShape();
    ASSERT_FALSE(stored.isEmpty()) << "the stored splash shape holds no rectangle";
    EXPECT_TRUE(server->shapeOf(splash).xored(stored).isEmpty())
        << "the splash's shape is not the stored one: "
        << rectText(server->shapeOf(splash).boundingRect()) << " around, stored "
        << rectText(stored.boundingRect());
    EXPECT_EQ(server->clientRect(splash), QRect(45, 12, 756, 341));
    EXPECT_EQ(server->frameRect(splash), server->clientRect(splash)) << "the splash has a frame";
    // mutter draws the windows itself: its own stacking is the one shown.
    const auto height = [&](XWindow w) {
        const std::vector<XWindow> order = server->clientStacking();
        return std::find(order.begin(), order.end(), w) - order.begin();
    };
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto top = height(splash);
            return top > height(mainWindow) && top > height(source) && top > height(result);
        },
        3s))
        << "the splash is not above the main window, SOURCE and RESULT: heights " << height(splash)
        << ", " << height(mainWindow) << ", " << height(source) << ", " << height(result)
        << server->describeWindows();
    EXPECT_TRUE(server->viewable(splash)) << "the splash went before the checks were done";
}

// mutter keeps every caption bar on the screen, so frames the layouts put
// partly beyond the top or left edge stand at that edge; every other place
// and size is the layout's.
TEST_F(MutterDesktop, WindowsStandAsLaidOutWithinTheScreen) {
    struct Expected {
        const char* what;
        XWindow window;
        QRect frame;
    };
    const std::vector<Expected> expected = {
        {"SOURCE", source, QRect(0, 102, 329, 459)},
        {"RESULT", result, QRect(323, 102, 485, 461)},
    };
    std::string problems;
    const bool placed = waitUntil(
        [&] {
            problems.clear();
            for (const Expected& e : expected) {
                const QRect frame = server->frameRect(e.window);
                if (frame != e.frame)
                    problems += std::string("\n  ") + e.what + " frame " + rectText(frame) +
                                ", not " + rectText(e.frame);
                if (frame == server->clientRect(e.window))
                    problems += std::string("\n  ") + e.what + " has no frame";
            }
            const QRect main = server->frameRect(mainWindow);
            const QRect client = server->clientRect(mainWindow);
            if (main.topLeft() != QPoint(0, 0) || client.size() != QSize(795, 82))
                problems += "\n  main window frame " + rectText(main) + ", client " +
                            rectText(client) + ", not at (0, 0) with a client of 795 x 82";
            return problems.empty();
        },
        10s);
    EXPECT_TRUE(placed) << problems << server->describeWindows();

    // Tool-window frames: a close box, no minimise or maximise; the program
    // is minimised through its task-bar entry.
    struct Frame {
        const char* what;
        XWindow window;
        bool resizable;
    };
    for (const Frame& f : {Frame{"SOURCE", source, true}, Frame{"RESULT", result, true},
                           Frame{"main window", mainWindow, false}}) {
        SCOPED_TRACE(f.what);
        EXPECT_TRUE(allows(f.window, "_NET_WM_ACTION_CLOSE"));
        EXPECT_EQ(allows(f.window, "_NET_WM_ACTION_RESIZE"), f.resizable);
        EXPECT_FALSE(allows(f.window, "_NET_WM_ACTION_MINIMIZE"));
        EXPECT_FALSE(allows(f.window, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
    }
    EXPECT_TRUE(allows(entry, "_NET_WM_ACTION_MINIMIZE"))
        << "the program cannot be minimised through its task-bar entry";
}

TEST_F(MutterDesktop, OneTaskbarEntry) {
    std::vector<XWindow> listed;
    std::string names;
    const bool one = waitUntil(
        [&] {
            listed.clear();
            names.clear();
            for (const XServerSession::Client& c : server->clientsOf(program.pid())) {
                const std::vector<std::string> states = server->atomNames(c.id, "_NET_WM_STATE");
                if (std::find(states.begin(), states.end(), "_NET_WM_STATE_SKIP_TASKBAR") ==
                    states.end()) {
                    listed.push_back(c.id);
                    names += " \"" + c.name + "\"";
                }
            }
            return listed == std::vector<XWindow>{entry};
        },
        10s);
    EXPECT_TRUE(one) << "task bar entries:" << names << server->describeWindows();
    EXPECT_EQ(server->utf8Property(entry, "_NET_WM_ICON_NAME"), "Velmora FIND EDGES V1");
    EXPECT_TRUE(server->shapeOf(entry).isEmpty()) << "the entry's window can be seen";
    EXPECT_EQ(server->frameRect(entry), server->clientRect(entry))
        << "mutter framed the entry's window";
}

// As a task bar or a dock does it: minimising the entry takes the program's
// windows off the screen, activating it brings them back where they were.
TEST_F(MutterDesktop, TheTaskbarEntryMinimisesTheProgramAndBringsItBack) {
    const std::vector<XWindow> windows = {mainWindow, source, result};
    const auto frames = [&] {
        std::vector<QRect> rects;
        for (XWindow w : windows)
            rects.push_back(server->viewable(w) ? server->frameRect(w) : QRect());
        return rects;
    };
    std::vector<QRect> before;
    ASSERT_TRUE(waitUntil(
        [&] {
            before = frames();
            return before[0].topLeft() == QPoint(0, 0) &&
                   std::none_of(before.begin(), before.end(), [](QRect r) { return r.isNull(); });
        },
        10s))
        << "the windows were not placed" << server->describeWindows();

    server->requestMinimise(entry);
    EXPECT_TRUE(waitUntil(
        [&] {
            return std::none_of(windows.begin(), windows.end(),
                                [&](XWindow w) { return server->viewable(w); });
        },
        10s))
        << "windows stayed on the screen" << server->describeWindows();

    server->requestActivate(entry);
    std::vector<QRect> after;
    EXPECT_TRUE(waitUntil(
        [&] {
            after = frames();
            return after == before;
        },
        10s))
        << "the windows came back elsewhere or not at all" << server->describeWindows();
}

} // namespace
