// The program as a task bar sees it: one entry, the main window's, named
// with the application title, whatever other windows are shown. A task bar
// such as tint2 lists every client of the window manager that lacks
// _NET_WM_STATE_SKIP_TASKBAR, transient ones too; these tests read what it
// reads (the client list and each client's properties) with the splash up,
// and with help, terms, a re-shown RESULT window, the open dialog and a
// message box on the screen.
#include "ProgramOnScreen.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

class TaskbarEntry : public ProgramOnScreen {
protected:
    bool skipsTaskbar(XWindow window) const {
        return hasState(window, "_NET_WM_STATE_SKIP_TASKBAR");
    }

    // What is wrong with the task bar's view of the program now; owned
    // windows must be transient for the main window.
    std::vector<std::string> taskbarProblems(const std::vector<XWindow>& owned = {}) const {
        std::vector<std::string> problems;
        std::vector<std::string> listed;
        for (const XServerSession::Client& c : server->clientsOf(program.pid()))
            if (!skipsTaskbar(c.id)) listed.push_back("\"" + c.name + "\"");
        if (listed != std::vector<std::string>{"\"" + std::string(mainCaption) + "\""}) {
            std::string names;
            for (const std::string& n : listed)
                names += " " + n;
            problems.push_back("task bar entries:" + names);
        }
        const std::string iconName = server->utf8Property(mainWindow, "_NET_WM_ICON_NAME");
        if (iconName != applicationTitle)
            problems.push_back("the main window's icon name is \"" + iconName + "\"");
        if (server->transientFor(mainWindow) != 0)
            problems.push_back("the main window is transient for another window");
        for (XWindow w : owned)
            if (server->transientFor(w) != mainWindow) {
                char text[96];
                std::snprintf(text, sizeof text, "window 0x%lx is transient for 0x%lx, not 0x%lx",
                              w, server->transientFor(w), mainWindow);
                problems.push_back(text);
            }
        return problems;
    }

    void expectOneEntry(const std::vector<XWindow>& owned = {}) {
        std::vector<std::string> problems;
        waitUntil(
            [&] {
                problems = taskbarProblems(owned);
                return problems.empty();
            },
            10s);
        std::string text;
        for (const std::string& p : problems)
            text += "\n  " + p;
        EXPECT_TRUE(problems.empty()) << text << server->describeWindows();
    }
};

TEST_F(TaskbarEntry, OneEntryWhileTheSplashShows) {
    const XWindow splash = shown("");
    expectOneEntry();
    EXPECT_TRUE(server->viewable(splash))
        << "the splash went before the task bar's view was seen (program too slow?)";
}

TEST_F(TaskbarEntry, OneEntryWithHelpTermsTheOpenDialogAndAMessageBox) {
    ASSERT_NO_FATAL_FAILURE(waitForTheSplashToGo());

    // A window shown again after the window manager withdrew it.
    const XWindow result = shown("RESULT");
    server->requestClose(result);
    ASSERT_TRUE(waitUntil([&] { return shown("RESULT") == 0; }, 10s));
    ASSERT_NE(clickFor(inMain(findEdgesButton), "RESULT"), 0u) << "RESULT was not shown again";
    expectOneEntry();

    ASSERT_NE(clickFor(inMain(helpButton), "Help"), 0u) << "Help did not show the help window";
    const XWindow help = shown("Help");
    const XWindow terms =
        clickFor(server->clientRect(help).topLeft() + termsButton, "Terms and Conditions");
    ASSERT_NE(terms, 0u) << "the terms window did not show";
    expectOneEntry();

    // Help and terms lie over the main window's buttons; like any window
    // that is not its dialog, they let it come to the front.
    server->requestActivate(mainWindow);
    EXPECT_TRUE(waitUntil(
        [&] {
            return server->activeWindow() == mainWindow &&
                   server->stackingIndex(mainWindow) > server->stackingIndex(help) &&
                   server->stackingIndex(mainWindow) > server->stackingIndex(terms);
        },
        10s))
        << "the activated main window stayed behind help or terms";

    const XWindow dialog = clickFor(inMain(openButton), "Open");
    ASSERT_NE(dialog, 0u) << "OPEN NEW PICTURE showed no dialog" << server->describeWindows();
    expectOneEntry({dialog});

    // A name that names neither format: the program's message box.
    ASSERT_TRUE(waitUntil([&] { return server->activeWindow() == dialog; }, 10s));
    server->typeText("notes");
    server->pressKey("Return");
    XWindow box = 0;
    ASSERT_TRUE(waitUntil([&] { return (box = shown(applicationTitle)) != 0; }, 10s))
        << "no message box appeared" << server->describeWindows();
    expectOneEntry({box});
}

} // namespace
