// The program as a task bar sees it: one entry, named with the application
// title, whatever other windows are shown. A task bar such as tint2 lists
// every client of the window manager that lacks _NET_WM_STATE_SKIP_TASKBAR,
// transient ones too; these tests read what it reads (the client list and
// each client's properties) with the splash up, and with help, terms, a
// re-shown RESULT window, the open dialog and a message box on the screen.
// The entry is a window of the program's own that nobody sees, which the
// main window belongs to.
#include "ProgramOnScreen.h"

#include <algorithm>
#include <cstdio>

namespace {

using namespace std::chrono_literals;

std::string windowText(XWindow w) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%lx", w);
    return text;
}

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
        std::vector<XWindow> entries;
        for (const XServerSession::Client& c : server->clientsOf(program.pid()))
            if (!skipsTaskbar(c.id)) {
                listed.push_back("\"" + c.name + "\"");
                entries.push_back(c.id);
            }
        if (entries != std::vector<XWindow>{taskbarEntry}) {
            std::string names;
            for (const std::string& n : listed)
                names += " " + n;
            problems.push_back("task bar entries:" + names);
        }
        const std::string iconName = server->utf8Property(taskbarEntry, "_NET_WM_ICON_NAME");
        if (iconName != applicationTitle)
            problems.push_back("the entry's icon name is \"" + iconName + "\"");
        if (server->transientFor(taskbarEntry) != 0)
            problems.push_back("the entry is transient for another window");
        if (server->transientFor(mainWindow) != taskbarEntry)
            problems.push_back("the main window is transient for " +
                               windowText(server->transientFor(mainWindow)) + ", not the entry");
        for (XWindow w : owned)
            if (server->transientFor(w) != mainWindow)
                problems.push_back("window " + windowText(w) + " is transient for " +
                                   windowText(server->transientFor(w)) + ", not the main window");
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
    // The entry's window is managed, and nothing of it is on the screen.
    EXPECT_TRUE(server->viewable(taskbarEntry));
    for (const XWindow w : {taskbarEntry, server->topLevelOf(taskbarEntry)})
        EXPECT_TRUE(server->shapeOf(w).isEmpty())
            << "window " << windowText(w) << " of the entry can be seen";
    EXPECT_EQ(server->frameRect(taskbarEntry), server->clientRect(taskbarEntry))
        << "the window manager framed the entry's window";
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

// A task bar's close on the entry closes the main window, which ends the
// program.
TEST_F(TaskbarEntry, ClosingTheEntryEndsTheProgram) {
    server->requestClose(taskbarEntry);
    EXPECT_TRUE(waitUntil([&] { return !program.running(); }, 10s))
        << "the program still runs" << server->describeWindows();
}

} // namespace
