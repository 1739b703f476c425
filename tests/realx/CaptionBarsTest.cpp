// Every caption bar the program shows at start stays where the user can
// take it: on the screen, not under another of the program's windows, with
// its close box free where the window is no wider than the screen, on
// screens of 1080 and 768 lines at scale 1 and 2,
// under openbox. The splash is left out: it has no caption bar, and it goes
// by itself.
#include "CaseNames.h"
#include "XServerSession.h"

#include <QRegion>
#include <algorithm>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace std::chrono_literals;

struct Screen : NamedCase<Screen> {
    QSize size;
    const char* scale;
};

class CaptionBars : public ::testing::TestWithParam<Screen> {};

// What keeps the caption bar of window from the user; empty when nothing.
std::string captionProblem(const XServerSession& server, XWindow window,
                           const std::vector<XWindow>& others) {
    const QRect outer = server.outerRect(window);
    const QRect client = server.clientRect(window);
    const QRect caption(outer.x(), outer.y(), outer.width(), client.y() - outer.y());
    if (caption.height() <= 0) return "no caption bar";
    QRegion free = QRegion(caption) & QRegion(server.screenRect());
    const int index = server.stackingIndex(window);
    for (const XWindow other : others)
        if (other != window && server.stackingIndex(other) > index)
            free -= QRegion(server.outerRect(other));
    int freeArea = 0;
    for (const QRect& r : free)
        freeArea += r.width() * r.height();
    // openbox puts the close box at the bar's right end.
    const QPoint closeBox(caption.x() + caption.width() - 1 - caption.height() / 2,
                          caption.y() + caption.height() / 2);
    if (2 * freeArea < caption.width() * caption.height())
        return "less than half of the caption bar is free";
    // A window wider than the screen keeps its left end, where its first
    // controls are, on the screen; its close box is then beyond the right.
    const bool fits = outer.width() <= server.screenRect().width();
    if (fits && !free.contains(closeBox)) return "the close box is covered or off the screen";
    return {};
}

TEST_P(CaptionBars, StayFreeOnTheScreen) {
    XServerSession server(GetParam().size);
    ChildProcess program =
        server.launch({VFE_PROGRAM}, {std::string("QT_SCALE_FACTOR=") + GetParam().scale});
    const auto shown = [&](const std::string& name) -> XWindow {
        for (const XServerSession::Client& c : server.clientsOf(program.pid()))
            if (c.name == name && server.viewable(c.id)) return c.id;
        return 0;
    };
    const std::vector<std::string> names = {"VELMORA FIND EDGES V1", "SOURCE", "RESULT"};
    std::vector<XWindow> windows;
    ASSERT_TRUE(waitUntil(
        [&] {
            windows.clear();
            for (const std::string& name : names)
                windows.push_back(shown(name));
            return std::find(windows.begin(), windows.end(), 0) == windows.end();
        },
        20s))
        << server.describeWindows();
    // The frames are placed once the window manager has told their margins.
    std::vector<std::string> problems;
    const bool free = waitUntil(
        [&] {
            problems.clear();
            for (std::size_t i = 0; i < windows.size(); ++i)
                if (std::string p = captionProblem(server, windows[i], windows); !p.empty())
                    problems.push_back(names[i] + ": " + p);
            return problems.empty();
        },
        10s);
    std::string text;
    for (const std::string& p : problems)
        text += "\n  " + p;
    EXPECT_TRUE(free) << text << server.describeWindows();
}

INSTANTIATE_TEST_SUITE_P(Screens, CaptionBars,
                         ::testing::Values(Screen{"Lines1080Scale1", {1920, 1080}, "1"},
                                           Screen{"Lines1080Scale2", {1920, 1080}, "2"},
                                           Screen{"Lines768Scale1", {1366, 768}, "1"},
                                           Screen{"Lines768Scale2", {1366, 768}, "2"}),
                         caseName);

} // namespace
