// The program's windows as a window manager treats them: SOURCE and RESULT
// are tool windows with only a close button, which it cannot minimise or
// maximise; minimising the main window minimises the program, and restoring
// it (as a task bar's click does) brings every window back in its stacking
// order; a help window minimised by the user comes back when Help is pressed.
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

TEST_F(ToolWindows, SourceAndResultOfferOnlyClose) {
    for (const char* name : {"SOURCE", "RESULT"}) {
        SCOPED_TRACE(name);
        const XWindow w = shown(name);
        ASSERT_NE(w, 0u);
        ASSERT_TRUE(waitUntil([&] { return allows(w, "_NET_WM_ACTION_CLOSE"); }, 10s))
            << "the window manager lists no actions";
        EXPECT_FALSE(allows(w, "_NET_WM_ACTION_MINIMIZE"));
        EXPECT_FALSE(allows(w, "_NET_WM_ACTION_MAXIMIZE_HORZ"));
        EXPECT_FALSE(allows(w, "_NET_WM_ACTION_MAXIMIZE_VERT"));
        EXPECT_TRUE(allows(w, "_NET_WM_ACTION_RESIZE")) << "the user can no longer resize it";
    }
    // The program is minimised through its main window.
    EXPECT_TRUE(allows(mainWindow, "_NET_WM_ACTION_MINIMIZE"));

    // A pager's request to minimise SOURCE changes nothing; the main
    // window's activation after it shows the window manager has handled it
    // (activating SOURCE itself would restore it).
    const XWindow source = shown("SOURCE");
    ASSERT_TRUE(activate(source));
    server->requestMinimise(source);
    ASSERT_TRUE(activate(mainWindow));
    EXPECT_TRUE(server->viewable(source));
    EXPECT_FALSE(hasState(source, "_NET_WM_STATE_HIDDEN"));
}

TEST_F(ToolWindows, MinimisingTheMainWindowTakesTheOthersAndRestoringBringsThemBack) {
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

    server->requestMinimise(mainWindow);
    EXPECT_TRUE(waitUntil([&] { return stackedNames(names).empty(); }, 10s))
        << "still shown:" << listed(stackedNames(names)) << server->describeWindows();
    // The task bar keeps the program's entry, minimised.
    EXPECT_EQ(client(mainCaption), mainWindow);
    EXPECT_TRUE(hasState(mainWindow, "_NET_WM_STATE_HIDDEN"));

    server->requestActivate(mainWindow);
    EXPECT_TRUE(waitUntil([&] { return stackedNames(names) == before; }, 10s))
        << "before:" << listed(before) << "\nafter:" << listed(stackedNames(names))
        << server->describeWindows();
    EXPECT_TRUE(waitUntil([&] { return server->activeWindow() == shown("SOURCE"); }, 10s))
        << "the window on top did not get the keyboard back";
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
