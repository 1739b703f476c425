// Dragging a window by its TShapedImage on a real screen: the left button
// moves the window with the pointer, whether Draggable is set or not, and
// the right button does not. The component lies on a small window program of
// its own (realx_shaped_window), run under a private X server and window
// manager.
#include "CaseNames.h"
#include "XServerSession.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

using namespace std::chrono_literals;

const QRect placed(200, 150, 240, 160);

struct DragCase : NamedCase<DragCase> {
    bool draggable;
};

class ShapedImageDrag : public ::testing::TestWithParam<DragCase> {
protected:
    void SetUp() override {
        server = std::make_unique<XServerSession>();
        std::vector<std::string> argv{VFE_SHAPED_WINDOW};
        if (!GetParam().draggable) argv.emplace_back("--not-draggable");
        probe = server->launch(argv);
        ASSERT_TRUE(waitUntil(
            [this] {
                for (const XServerSession::Client& c : server->clientsOf(probe.pid()))
                    if (c.name.rfind("Shaped image drag probe", 0) == 0) window = c.id;
                return window && server->viewable(window) && server->outerRect(window) == placed;
            },
            20s))
            << "the probe window did not appear at its place";
    }

    void TearDown() override {
        probe.stop();
        server.reset();
    }

    std::string caption() const {
        for (const XServerSession::Client& c : server->clientsOf(probe.pid()))
            if (c.id == window) return c.name;
        return {};
    }

    // Presses button at from and waits until the probe has handled the press
    // (its caption counts it), so a window move it started begins where the
    // pointer was pressed.
    void pressAt(QPoint from, int button, int pressesBefore) {
        server->movePointer(from);
        server->pressButton(button);
        const std::string counted =
            "Shaped image drag probe: " + std::to_string(pressesBefore + 1) + " presses";
        ASSERT_TRUE(waitUntil([&] { return caption() == counted; }, 10s))
            << "the probe did not see the press; its caption is \"" << caption()
            << "\" and it stands at " << server->outerRect(window).x() << ", "
            << server->outerRect(window).y();
    }

    void moveInSteps(QPoint from, QPoint to) {
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i)
            server->movePointer(from + (to - from) * i / steps);
    }

    std::unique_ptr<XServerSession> server;
    ChildProcess probe;
    XWindow window = 0;
};

TEST_P(ShapedImageDrag, LeftButtonMovesTheWindowRightButtonDoesNot) {
    EXPECT_EQ(server->clientRect(window), placed) << "the component left the window a frame";
    const QPoint grip = placed.topLeft() + QPoint(120, 80);

    // Right button: pressed, dragged, released; the window stays. The left
    // drag below starts from the same place and would end elsewhere if this
    // one had moved the window.
    ASSERT_NO_FATAL_FAILURE(pressAt(grip, 3, 0));
    moveInSteps(grip, grip + QPoint(60, 40));
    server->releaseButton(3);

    const QPoint shift(150, 100);
    server->movePointer(grip);
    ASSERT_NO_FATAL_FAILURE(pressAt(grip, 1, 1));
    moveInSteps(grip, grip + shift);
    // The window manager may take over the pointer only after the last step;
    // wiggle until the window has caught up.
    const bool followed = waitUntil(
        [&] {
            if (server->outerRect(window).topLeft() == placed.topLeft() + shift) return true;
            server->movePointer(grip + shift + QPoint(1, 1));
            server->movePointer(grip + shift);
            return false;
        },
        10s);
    server->releaseButton(1);
    ASSERT_TRUE(followed) << "the window stands at " << server->outerRect(window).x() << ", "
                          << server->outerRect(window).y() << " while the pointer is held at "
                          << (grip + shift).x() << ", " << (grip + shift).y();
    EXPECT_TRUE(
        waitUntil([&] { return server->outerRect(window) == placed.translated(shift); }, 10s))
        << "after the release the window stands at " << server->outerRect(window).x() << ", "
        << server->outerRect(window).y();
}

INSTANTIATE_TEST_SUITE_P(DraggableOrNot, ShapedImageDrag,
                         ::testing::Values(DragCase{"Draggable", true},
                                           DragCase{"NotDraggable", false}),
                         caseName);

} // namespace
