// The program's windows as a window manager treats them: the main window,
// SOURCE and RESULT are tool windows with only a close box, which it cannot
// minimise or maximise; the program is minimised through its task-bar
// entry, and restoring it (as a task bar's click does) brings every window
// back in its place and stacking order; a help window minimised by the user
// comes back when Help is pressed.
#include "ProgramOnScreen.h"

#include <algorithm>

namespace {

using namespace std::chrono_literals;

class ToolWindows : public ProgramOnScreen {
protected:
    bool allows(XWindow window, const char* action) const {
        const std::vector<std::string> actions =
            server->atomNames(window, "_NET_WM_ALLOWED_ACTIONS");
        return std::find(actions.begin(), actions.end(), action) != actions.end();
    }

    // The names of windows shown, bottom first.
    std::vector<std::string> stackedNames(const std::vector<std::string>& names) const {
        std::vector<std::pair<int, std::string>> ranked;
        for (const std::string& name : names)
            if (const XWindow w = shown(name)) ranked.emplace_back(server->stackingIndex(w), name);
        std::sort(ranked.begin(), ranked.end());
        std::vector<std::string> order;
        for (const auto& [index, name] : ranked)
            order.push_back(name);
        return order;
    }

    static std::string listed(const std::vector<std::string>& names) {
        std::string text;
        for (const std::string& n : names)
            text += " \"" + n + "\"";
        return text;
    }
};

TEST_F(ToolWindows, ToolWindowFramesOfferOnlyClose) {
    struct Case {
        const char* name;
        bool resizable;
    };
    for (const Case& c : {Case{mainCaption, false}, Case{"SOURCE", true}, Case{"RESULT", true}}) {
        SCOPED_TRACE(c.name);
        const XWindow w = shown(c.name);
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(waitUntil([&] { return allows(w, "_NET_WM_ACTION_CLOSE"); }, 10s))
            << "the window manager lists no actions";
        EXPECT_FALSE(allows(w, "_NET_WM_ACTION_MINIMIZE"));
        EXPECT_FALSE(allows(w, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
        EXPECT_FALSE(allows(w, "_NET_WM_ACTION_MAXIMIZE_VERT"));
        EXPECT_EQ(allows(w, "_NET_WM_ACTION_RESIZE"), c.resizable);
    }
    // The program is minimised through its task-bar entry.
    EXPECT_TRUE(allows(taskbarEntry, "_NET_WM_ACTION_MINIMIZE"));

    // A pager's request to minimise one of them changes nothing; the
    // activation of another after it shows the window manager has handled
    // it (activating the window itself would restore it).
    for (const char* name : {"SOURCE", mainCaption}) {
        SCOPED_TRACE(name);
        const XWindow w = shown(name);
        ASSERT_TRUE(activate(w));
        server->requestMinimise(w);
        ASSERT_TRUE(activate(shown("RESULT")));
        EXPECT_TRUE(server->viewable(w));
        EXPECT_FALSE(hasState(w, "_NET_WM_STATE_HIDDEN"));
    }
}

// openbox draws the buttons its theme and the window's type give, whatever
// the actions it lists: the main window's caption bar must end as RESULT's
// does, in a close box alone. Both are compared inactive, over the rows of
// the caption bar the screen shows of both (the main window's frame begins
// above the screen).
TEST_F(ToolWindows, TheMainWindowsCaptionBarEndsInACloseBoxAlone) {
    const XWindow result = shown("RESULT");
    ASSERT_TRUE(activate(shown("SOURCE")));
    // Wide enough for the close, maximise and minimise boxes.
    const int width = 64;
    const auto captionEnd = [&](XWindow w, int rows) {
        const QRect frame = server->frameRect(w);
        const QRect client = server->clientRect(w);
        return QRect(frame.x() + frame.width() - width, client.y() - rows, width, rows);
    };
    const int rows = std::min(server->clientRect(mainWindow).y(),
                              server->clientRect(result).y() - server->frameRect(result).y());
    ASSERT_GT(rows, 4) << "too little of the main window's caption bar is on the screen";
    const QRect mainEnd = captionEnd(mainWindow, rows);
    const QRect resultEnd = captionEnd(result, rows);
    int differing = 0;
    const bool same = waitUntil(
        [&] {
            const Screenshot screen = server->grabScreen();
            differing = 0;
            for (int y = 0; y < rows; ++y)
                for (int x = 0; x < width; ++x)
                    differing += screen.rgb(mainEnd.topLeft() + QPoint(x, y)) !=
                                 screen.rgb(resultEnd.topLeft() + QPoint(x, y));
            return differing == 0;
        },
        10s);
    EXPECT_TRUE(same) << differing << " of " << width * rows
                      << " pixels differ between the ends of the main window's and RESULT's "
                         "caption bars";
}

TEST_F(ToolWindows, TheTaskbarEntryMinimisesTheProgramAndBringsItBackInPlace) {
    if (!XServerSession::taskbarInstalled())
        GTEST_SKIP() << "tint2 is not installed (scripts/deps.sh TEST_PACKAGES installs it)";
    const QRect entryButton = server->startTaskbar();
    ASSERT_NO_FATAL_FAILURE(waitForTheSplashToGo());
    ASSERT_NE(clickFor(inMain(helpButton), "Help"), 0u) << "Help did not show the help window";
    // An order other than the one of start-up: SOURCE on top, then help.
    const XWindow help = shown("Help");
    ASSERT_TRUE(activate(help));
    ASSERT_TRUE(activate(shown("SOURCE")));
    const std::vector<std::string> names = {mainCaption, "SOURCE", "RESULT", "Help"};
    const std::vector<std::string> before = stackedNames(names);
    ASSERT_EQ(before.size(), 4u) << listed(before);
    ASSERT_EQ(before.back(), "SOURCE") << listed(before);
    std::vector<QRect> places;
    for (const std::string& name : names)
        places.push_back(server->outerRect(shown(name)));
    const auto placesNow = [&] {
        std::vector<QRect> now;
        for (const std::string& name : names)
            now.push_back(shown(name) ? server->outerRect(shown(name)) : QRect());
        return now;
    };

    // A click on the entry of the program in use minimises it.
    server->click(entryButton.center());
    EXPECT_TRUE(waitUntil([&] { return stackedNames(names).empty(); }, 10s))
        << "still shown:" << listed(stackedNames(names)) << server->describeWindows();
    EXPECT_TRUE(hasState(taskbarEntry, "_NET_WM_STATE_HIDDEN"));
    EXPECT_EQ(client(applicationTitle), taskbarEntry) << "the task bar lost the entry";

    // The next one restores it.
    server->click(entryButton.center());
    EXPECT_TRUE(waitUntil([&] { return stackedNames(names) == before; }, 10s))
        << "before:" << listed(before) << "\nafter:" << listed(stackedNames(names))
        << server->describeWindows();
    EXPECT_TRUE(waitUntil([&] { return placesNow() == places; }, 10s))
        << "the windows came back elsewhere" << server->describeWindows();
    EXPECT_TRUE(waitUntil([&] { return server->activeWindow() == shown("SOURCE"); }, 10s))
        << "the window on top did not get the keyboard back";
    EXPECT_FALSE(hasState(taskbarEntry, "_NET_WM_STATE_HIDDEN"));
}

TEST_F(ToolWindows, AMinimisedHelpWindowComesBackWithHelp) {
    ASSERT_NO_FATAL_FAILURE(waitForTheSplashToGo());
    const XWindow help = clickFor(inMain(helpButton), "Help");
    ASSERT_NE(help, 0u) << "Help did not show the help window";
    // Help has the ordinary frame: the user may minimise it.
    server->requestMinimise(help);
    ASSERT_TRUE(waitUntil([&] { return !server->viewable(help); }, 10s));
    ASSERT_TRUE(hasState(help, "_NET_WM_STATE_HIDDEN"));

    EXPECT_NE(clickFor(inMain(helpButton), "Help"), 0u) << "Help left the help window minimised";
    EXPECT_FALSE(hasState(help, "_NET_WM_STATE_HIDDEN"));
}

} // namespace
