// The program started on a private X server with openbox, for tests that
// drive it as a user would: its main window, SOURCE, RESULT and the splash
// are on the screen when a test begins, and its task-bar entry's window
// (named with the application title, never seen) is managed.
#pragma once

#include "XServerSession.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>

class ProgramOnScreen : public ::testing::Test {
protected:
    static constexpr const char* mainCaption = "VELMORA FIND EDGES V1";
    static constexpr const char* applicationTitle = "Velmora FIND EDGES V1";
    // Centres of controls in the main window's client area.
    static constexpr QPoint openButton{76, 24};
    static constexpr QPoint findEdgesButton{216, 64};
    static constexpr QPoint helpButton{476, 64};
    // "Terms and Conditions" in the help window's client area.
    static constexpr QPoint termsButton{132, 440};

    void SetUp() override {
        using namespace std::chrono_literals;
        server = std::make_unique<XServerSession>();
        program = server->launch({VFE_PROGRAM});
        ASSERT_TRUE(waitUntil(
            [this] {
                mainWindow = shown(mainCaption);
                taskbarEntry = client(applicationTitle);
                return mainWindow && taskbarEntry && shown("SOURCE") && shown("RESULT") &&
                       shown("");
            },
            20s))
            << "the program's windows did not all appear" << server->describeWindows();
    }

    void TearDown() override {
        program.stop();
        server.reset();
    }

    // The program's shown client of that name other than the task-bar
    // entry's window; 0 when there is none.
    XWindow shown(const std::string& name) const {
        for (const XServerSession::Client& c : server->clientsOf(program.pid()))
            if (c.name == name && c.id != taskbarEntry && server->viewable(c.id)) return c.id;
        return 0;
    }

    // The program's client of that name, shown or not; 0 when there is none.
    XWindow client(const std::string& name) const {
        for (const XServerSession::Client& c : server->clientsOf(program.pid()))
            if (c.name == name) return c.id;
        return 0;
    }

    bool hasState(XWindow window, const char* state) const {
        const std::vector<std::string> states = server->atomNames(window, "_NET_WM_STATE");
        return std::find(states.begin(), states.end(), state) != states.end();
    }

    // Activates a window as a pager would, asking again until the window
    // manager has done it: an activation the program asks for at start-up
    // may still come after the first request.
    bool activate(XWindow window) const {
        using namespace std::chrono_literals;
        return waitUntil(
            [&] {
                if (server->activeWindow() == window) return true;
                server->requestActivate(window);
                return false;
            },
            10s);
    }

    QPoint inMain(QPoint p) const { return server->clientRect(mainWindow).topLeft() + p; }

    // Clicks at a point and waits for a window of that name to show.
    XWindow clickFor(QPoint point, const std::string& name) {
        using namespace std::chrono_literals;
        server->click(point);
        XWindow window = 0;
        waitUntil([&] { return (window = shown(name)) != 0; }, 10s);
        return window;
    }

    // The splash lies over the main window's buttons for its five seconds.
    void waitForTheSplashToGo() {
        using namespace std::chrono_literals;
        const XWindow splash = shown("");
        ASSERT_TRUE(waitUntil([&] { return !server->viewable(splash); }, 20s))
            << "the splash is still shown";
    }

    std::unique_ptr<XServerSession> server;
    ChildProcess program;
    XWindow mainWindow = 0;
    XWindow taskbarEntry = 0;
};
