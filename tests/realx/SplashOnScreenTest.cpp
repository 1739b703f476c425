// The program on a real screen, with its splash: what Qt's offscreen
// platform cannot show. Each test starts its own X server and window
// manager, starts the program binary as a user would, and watches the
// screen from outside through the server: the places of the windows, the
// splash's red lettering with the windows beneath showing through it, clicks
// that pass between the letters, the splash above an activated window, and
// the splash gone for good after its timer.
//
// The splash hides itself five seconds after it was made, so every check
// that needs it shown confirms afterwards that it still was.
#include "StoredSplashShape.h"
#include "XServerSession.h"

#include <QImage>
#include <QRegion>
#include <QString>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>

namespace {

using namespace std::chrono_literals;

constexpr unsigned pureRed = 0xFF0000;
const QRect splashPlace(45, 12, 756, 341);
// FIND EDGES >>> in the main strip's client area.
const QRect findEdgesButton(0, 48, 433, 33);
const QRect resultFrame(323, 102, 485, 461);

std::string hex(unsigned rgb) {
    char text[16];
    std::snprintf(text, sizeof text, "#%06X", rgb);
    return text;
}

std::string at(QPoint p) {
    char text[32];
    std::snprintf(text, sizeof text, "(%d, %d)", p.x(), p.y());
    return text;
}

std::string rectText(QRect r) {
    char text[64];
    std::snprintf(text, sizeof text, "(%d, %d, %d x %d)", r.x(), r.y(), r.width(), r.height());
    return text;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines)
        text += "\n  " + line;
    return text;
}

// The stored splash shape, pixel by pixel.
class StoredShape {
public:
    explicit StoredShape(const QRegion& region) : region_(region) {
        bounds_ = region_.boundingRect();
        inside_.assign(std::size_t(bounds_.width()) * std::size_t(bounds_.height()), false);
        for (const QRect& r : region_)
            for (int y = r.y(); y < r.y() + r.height(); ++y)
                for (int x = r.x(); x < r.x() + r.width(); ++x)
                    inside_[index({x, y})] = true;
    }

    bool empty() const { return region_.isEmpty(); }
    QRect bounds() const { return bounds_; }
    bool contains(QPoint p) const { return bounds_.contains(p) && inside_[index(p)]; }
    // True when every pixel within radius (a square) is inside, or when
    // every one is outside.
    bool allInside(QPoint p, int radius) const { return all(p, radius, true); }
    bool allOutside(QPoint p, int radius) const { return all(p, radius, false); }
    std::vector<QPoint> pixels() const {
        std::vector<QPoint> all;
        for (const QRect& r : region_)
            for (int y = r.y(); y < r.y() + r.height(); ++y)
                for (int x = r.x(); x < r.x() + r.width(); ++x)
                    all.emplace_back(x, y);
        return all;
    }

private:
    std::size_t index(QPoint p) const {
        return std::size_t(p.y() - bounds_.y()) * std::size_t(bounds_.width()) +
               std::size_t(p.x() - bounds_.x());
    }
    bool all(QPoint p, int radius, bool inside) const {
        for (int dy = -radius; dy <= radius; ++dy)
            for (int dx = -radius; dx <= radius; ++dx)
                if (contains(p + QPoint(dx, dy)) != inside) return false;
        return true;
    }

    QRegion region_;
    QRect bounds_;
    std::vector<bool> inside_;
};

class SplashOnScreen : public ::testing::Test {
protected:
    void SetUp() override {
        shape = std::make_unique<StoredShape>(storedSplashShape());
        ASSERT_FALSE(shape->empty()) << "the stored splash shape holds no rectangle";
        server = std::make_unique<XServerSession>();
        launched = std::chrono::steady_clock::now();
        program = server->launch({VFE_PROGRAM});
        ASSERT_TRUE(findWindows())
            << "the program's windows did not all appear; seen:" << windowsSeen
            << server->describeWindows();
        server->watchMapping(splash);
    }

    void TearDown() override {
        program.stop();
        server.reset();
    }

    bool findWindows() {
        return waitUntil(
            [this] {
                mainStrip = source = result = splash = 0;
                windowsSeen.clear();
                for (const XServerSession::Client& c : server->clientsOf(program.pid())) {
                    windowsSeen += " \"" + c.name + "\"";
                    if (c.name == "VELMORA FIND EDGES V1")
                        mainStrip = c.id;
                    else if (c.name == "SOURCE")
                        source = c.id;
                    else if (c.name == "RESULT")
                        result = c.id;
                    else if (c.name.empty())
                        splash = c.id;
                }
                return mainStrip && source && result && splash;
            },
            20s);
    }

    // The time left until the splash must have gone: its own five seconds
    // and room for a slow start.
    std::chrono::milliseconds untilSplashMustBeGone() const {
        const auto spent = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - launched);
        return std::max(0ms, 20000ms - spent);
    }

    QPoint splashOrigin() const { return server->clientRect(splash).topLeft(); }

    // Closing a window through the window manager ends its native window;
    // showing it again makes a new one, found by its name.
    XWindow shownWindowNamed(const std::string& name) const {
        for (const XServerSession::Client& c : server->clientsOf(program.pid()))
            if (c.name == name && server->viewable(c.id)) return c.id;
        return 0;
    }

    // Presses FIND EDGES >>> at point with the RESULT window closed, and
    // waits for the button to show it again where it stood.
    void findEdgesShowsResult(QPoint point) {
        server->requestClose(result);
        ASSERT_TRUE(waitUntil([this] { return !shownWindowNamed("RESULT"); }, 10s))
            << "the RESULT window did not close";
        server->click(point);
        ASSERT_TRUE(waitUntil([this] { return (result = shownWindowNamed("RESULT")) != 0; }, 10s))
            << "the click at " << at(point) << " did not press FIND EDGES >>>";
        EXPECT_EQ(server->outerRect(result), resultFrame);
    }

    // Shape pixels that the screen does not show in pure red.
    std::vector<std::string> unlitLettering(const Screenshot& shot) const {
        std::vector<std::string> problems;
        int wrong = 0;
        const QPoint origin = splashOrigin();
        for (QPoint p : shape->pixels()) {
            const unsigned rgb = shot.rgb(origin + p);
            if (rgb != pureRed && ++wrong <= 3)
                problems.push_back("lettering pixel " + at(origin + p) + " shows " + hex(rgb));
        }
        if (wrong > 3)
            problems.push_back("... " + std::to_string(wrong) + " lettering pixels not red");
        return problems;
    }

    // Grabs the screen until check finds nothing wrong while the splash is
    // shown (it is checked after each grab: shown then means shown during
    // the grab, since nothing shows it again), or until the time is up.
    std::vector<std::string>
    settle(const std::function<std::vector<std::string>(const Screenshot&)>& check,
           std::chrono::milliseconds limit) {
        std::vector<std::string> problems{"nothing was checked"};
        bool hidden = false;
        waitUntil(
            [&] {
                Screenshot shot = server->grabScreen();
                std::vector<std::string> found = check(shot);
                if (!server->viewable(splash)) {
                    hidden = true;
                    return true;
                }
                problems = std::move(found);
                lastShot = std::move(shot);
                return problems.empty();
            },
            limit);
        if (hidden)
            problems.insert(problems.begin(), "the splash was hidden before the screen showed "
                                              "all that was expected; the last look before:");
        if (!problems.empty()) {
            const QString name =
                QStringLiteral("realx-%1.png")
                    .arg(::testing::UnitTest::GetInstance()->current_test_info()->name());
            if (lastShot.toImage().save(name))
                problems.push_back("screen saved as " + name.toStdString());
            char ids[128];
            std::snprintf(ids, sizeof ids, "main 0x%lx, SOURCE 0x%lx, RESULT 0x%lx, splash 0x%lx",
                          mainStrip, source, result, splash);
            problems.push_back(ids + server->describeWindows());
        }
        return problems;
    }

    // A point of FIND EDGES >>> inside the splash's rectangle where no
    // lettering lies within 2 pixels, in the lettering's band if the
    // lettering leaves room there.
    QPoint besideTheLettering() const {
        const QRect button = findEdgesButton.translated(server->clientRect(mainStrip).topLeft())
                                 .adjusted(4, 4, -4, -4);
        const QRect splashRect = server->outerRect(splash);
        const QPoint origin = splashOrigin();
        QPoint chosen(-1, -1);
        for (int y = button.y(); y < button.y() + button.height(); ++y)
            for (int px = button.x(); px < button.x() + button.width(); ++px) {
                const QPoint p(px, y);
                if (!splashRect.contains(p) || !shape->allOutside(p - origin, 2)) continue;
                if (shape->bounds().contains(p - origin)) return p;
                if (chosen.x() < 0) chosen = p;
            }
        return chosen;
    }

    // A point of FIND EDGES >>> well inside a letter of the splash.
    QPoint onTheLettering() const {
        const QRect button = findEdgesButton.translated(server->clientRect(mainStrip).topLeft())
                                 .adjusted(4, 4, -4, -4);
        const QPoint origin = splashOrigin();
        for (int radius : {2, 1, 0})
            for (QPoint p : shape->pixels())
                if (button.contains(origin + p) && shape->allInside(p, radius)) return origin + p;
        return {-1, -1};
    }

    std::unique_ptr<StoredShape> shape;
    std::unique_ptr<XServerSession> server;
    ChildProcess program;
    std::chrono::steady_clock::time_point launched;
    XWindow mainStrip = 0, source = 0, result = 0, splash = 0;
    std::string windowsSeen;
    Screenshot lastShot;
};

TEST_F(SplashOnScreen, WindowsStandInPlaceAndOnlyTheLetteringIsRed) {
    const QImage samplePicture(sourcePath("resources/pictures/sample.bmp"));
    const QImage resultPicture(sourcePath("resources/pictures/result.bmp"));
    ASSERT_FALSE(samplePicture.isNull());
    ASSERT_FALSE(resultPicture.isNull());

    const auto check = [&](const Screenshot& shot) {
        std::vector<std::string> problems;
        const auto expectRect = [&](const char* what, QRect actual, QRect expected) {
            if (actual != expected)
                problems.push_back(std::string(what) + " is " + rectText(actual) + ", expected " +
                                   rectText(expected));
        };
        // Frames are where the layouts put them, partly beyond the screen's
        // edge where Left or Top is negative.
        const QRect mainFrame = server->outerRect(mainStrip);
        expectRect("main strip frame", mainFrame, QRect(QPoint(-1, -4), mainFrame.size()));
        expectRect("main strip client area", server->clientRect(mainStrip),
                   QRect(server->clientRect(mainStrip).topLeft(), QSize(795, 82)));
        expectRect("SOURCE frame", server->outerRect(source), QRect(-1, 102, 329, 459));
        expectRect("RESULT frame", server->outerRect(result), resultFrame);
        expectRect("splash window", server->clientRect(splash), splashPlace);
        expectRect("splash outer rectangle (no frame)", server->outerRect(splash), splashPlace);

        // Created RESULT, SOURCE, splash, then the main strip; the splash
        // stays on top.
        const int r = server->stackingIndex(result), s = server->stackingIndex(source);
        const int m = server->stackingIndex(mainStrip), sp = server->stackingIndex(splash);
        if (!(r >= 0 && r < s && s < m && m < sp))
            problems.push_back("stacking from the bottom is RESULT " + std::to_string(r) +
                               ", SOURCE " + std::to_string(s) + ", main " + std::to_string(m) +
                               ", splash " + std::to_string(sp) +
                               "; expected rising in that order");
        if (!problems.empty()) return problems;

        // What shows at a point when the splash is seen only through its
        // shape: the top-level window there, 0 for the root.
        const std::vector<XWindow> order = server->stacking();
        std::vector<std::pair<XWindow, QRect>> tops;
        for (XWindow w : order)
            tops.emplace_back(w, server->clientRect(w));
        const QPoint origin = splashOrigin();
        const XWindow splashTop = server->topLevelOf(splash);
        const auto topmostAt = [&](QPoint p) -> XWindow {
            for (auto it = tops.rbegin(); it != tops.rend(); ++it) {
                if (it->first == splashTop) {
                    if (shape->contains(p - origin)) return splash;
                } else if (it->second.contains(p)) {
                    return it->first;
                }
            }
            return 0;
        };

        // Each picture at its window's client top-left, unscaled, wherever
        // nothing lies above it, also inside the splash's rectangle.
        struct Shown {
            const char* name;
            XWindow window;
            const QImage& picture;
        };
        for (const Shown& w :
             {Shown{"SOURCE", source, samplePicture}, Shown{"RESULT", result, resultPicture}}) {
            const QPoint client = server->clientRect(w.window).topLeft();
            const XWindow top = server->topLevelOf(w.window);
            int compared = 0, wrong = 0;
            for (int py = 0; py < w.picture.height(); ++py)
                for (int px = 0; px < w.picture.width(); ++px) {
                    const QPoint p = client + QPoint(px, py);
                    if (!shot.contains(p) || topmostAt(p) != top) continue;
                    ++compared;
                    const unsigned expected = w.picture.pixel(px, py) & 0xFFFFFFu;
                    if (shot.rgb(p) != expected && ++wrong <= 3)
                        problems.push_back(std::string(w.name) + " picture pixel " + at({px, py}) +
                                           " shows " + hex(shot.rgb(p)) + ", the file has " +
                                           hex(expected));
                }
            if (compared == 0)
                problems.push_back(std::string(w.name) + " picture is nowhere in sight");
            if (wrong > 3)
                problems.push_back("... " + std::to_string(wrong) + " " + w.name +
                                   " picture pixels differ");
        }

        // Inside the splash's rectangle: the lettering is pure red, and what
        // lies beneath shows everywhere else. Pictures were compared above
        // and the window manager's decorations are its own; the windows'
        // client areas and the root hold no pure red.
        struct Client {
            XWindow top;
            QRect client;
            QRect picture;
        };
        std::vector<Client> clients;
        for (XWindow w : {mainStrip, source, result})
            clients.push_back({server->topLevelOf(w), server->clientRect(w), QRect()});
        clients[1].picture = QRect(clients[1].client.topLeft(), samplePicture.size());
        clients[2].picture = QRect(clients[2].client.topLeft(), resultPicture.size());
        int redBeneath = 0;
        for (int py = splashPlace.y(); py < splashPlace.y() + splashPlace.height(); ++py)
            for (int px = splashPlace.x(); px < splashPlace.x() + splashPlace.width(); ++px) {
                const QPoint p(px, py);
                if (shape->contains(p - origin)) continue;
                const XWindow top = topmostAt(p);
                bool skip = false;
                for (const Client& c : clients)
                    if (c.top == top) skip = !c.client.contains(p) || c.picture.contains(p);
                if (!skip && shot.rgb(p) == pureRed && ++redBeneath <= 3)
                    problems.push_back("pixel " + at(p) + " outside the lettering is red");
            }
        if (redBeneath > 3)
            problems.push_back("... " + std::to_string(redBeneath) +
                               " pixels outside the lettering are red");

        for (std::string& line : unlitLettering(shot))
            problems.push_back(line);
        return problems;
    };

    const std::vector<std::string> problems = settle(check, untilSplashMustBeGone());
    EXPECT_TRUE(problems.empty()) << joined(problems);
}

TEST_F(SplashOnScreen, ClickBetweenTheLettersReachesTheWindowBeneath) {
    const auto lit =
        settle([this](const Screenshot& s) { return unlitLettering(s); }, untilSplashMustBeGone());
    ASSERT_TRUE(lit.empty()) << joined(lit);

    const QPoint point = besideTheLettering();
    ASSERT_GE(point.x(), 0) << "no point of FIND EDGES >>> lies clear of the lettering inside "
                               "the splash's rectangle";
    ASSERT_NO_FATAL_FAILURE(findEdgesShowsResult(point));
    EXPECT_TRUE(server->viewable(splash))
        << "the splash went before the click was seen to work (program too slow?)";
    EXPECT_EQ(server->outerRect(splash), splashPlace);
    EXPECT_GT(server->stackingIndex(splash), server->stackingIndex(result));
    EXPECT_GT(server->stackingIndex(splash), server->stackingIndex(mainStrip));
}

TEST_F(SplashOnScreen, StaysAboveTheActivatedMainWindowThenGoesForGood) {
    const auto lit =
        settle([this](const Screenshot& s) { return unlitLettering(s); }, untilSplashMustBeGone());
    ASSERT_TRUE(lit.empty()) << joined(lit);

    // Activate another window first, so that activating the main strip
    // raises it for certain.
    server->requestActivate(source);
    ASSERT_TRUE(waitUntil([this] { return server->activeWindow() == source; }, 10s));
    server->requestActivate(mainStrip);
    ASSERT_TRUE(waitUntil([this] { return server->activeWindow() == mainStrip; }, 10s));
    EXPECT_GT(server->stackingIndex(mainStrip), server->stackingIndex(source));
    EXPECT_GT(server->stackingIndex(splash), server->stackingIndex(mainStrip));
    const auto stillLit =
        settle([this](const Screenshot& s) { return unlitLettering(s); }, untilSplashMustBeGone());
    EXPECT_TRUE(stillLit.empty()) << joined(stillLit);

    ASSERT_TRUE(waitUntil([this] { return !server->viewable(splash); }, untilSplashMustBeGone()))
        << "the splash is still shown";

    // Where the lettering was, the main strip now shows and takes clicks.
    const QPoint point = onTheLettering();
    ASSERT_GE(point.x(), 0) << "no lettering lies over FIND EDGES >>>";
    ASSERT_NO_FATAL_FAILURE(findEdgesShowsResult(point));
    EXPECT_TRUE(waitUntil(
        [this] {
            const Screenshot shot = server->grab(splashPlace);
            const QPoint origin = splashPlace.topLeft();
            for (QPoint p : shape->pixels())
                if (shot.rgb(origin + p) == pureRed) return false;
            return true;
        },
        10s))
        << "red lettering is still on the screen";

    // Unmapped once, never mapped again, and no longer a window the window
    // manager shows.
    const std::vector<bool> history = server->mappingHistory(splash);
    EXPECT_FALSE(history.empty()) << "no unmap of the splash was seen";
    EXPECT_EQ(std::count(history.begin(), history.end(), true), 0)
        << "the splash was mapped again after it went";
    EXPECT_FALSE(server->viewable(splash));
    EXPECT_FALSE(server->managed(splash));
}

} // namespace
