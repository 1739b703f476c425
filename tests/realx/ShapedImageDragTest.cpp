// Dragging a window by its TShapedImage on a real screen: the left button
// moves the window with the pointer, whether Draggable is set or not, and
// the right button does not. The component lies on a small window program of
// its own (realx_shaped_window), run under a private X server and window
// manager.
#include "XServerSession.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

namespace {

using namespace std::chrono_literals;

const QRect placed(200, 150, 240, 160);

struct DragCase {
    const char* name;
    bool draggable;
};

void PrintTo(const DragCase& c, std::ostream* os) {
    *os << c.name;
}

class ShapedImageDrag : public ::testing::TestWithParam<DragCase> {
protected:
    void SetUp() override {
        x = std::make_unique<XServerSession>();
        std::vector<std::string> argv{VFE_SHAPED_WINDOW};
        if (!GetParam().draggable) argv.emplace_back("--not-draggable");
        probe = x->launch(argv);
        ASSERT_TRUE(waitUntil(
            [this] {
                for (const XServerSession::Client& c : x->clientsOf(probe.pid()))
                    if (c.name.rfind("Shaped image drag probe", 0) == 0) window = c.id;
                return window && x->viewable(window) && x->outerRect(window) == placed;
            },
            20s))
            << "the probe window did not appear at its place";
    }

    void TearDown() override {
        probe.stop();
        x.reset();
    }

    std::string caption() const {
        for (const XServerSession::Client& c : x->clientsOf(probe.pid()))
            if (c.id == window) return c.name;
        return {};
    }

    // Presses button at from and waits until the probe has handled the press
    // (its caption counts it), so a window move it started begins where the
    // pointer was pressed.
    void pressAt(QPoint from, int button, int pressesBefore) {
        x->movePointer(from);
        x->pressButton(button);
        const std::string counted =
            "Shaped image drag probe: " + std::to_string(pressesBefore + 1) + " presses";
        ASSERT_TRUE(waitUntil([&] { return caption() == counted; }, 10s))
            << "the probe did not see the press; its caption is \"" << caption() << "\"";
    }

    void moveInSteps(QPoint from, QPoint to) {
        constexpr int steps = 8;
        for (int i = 1; i <= steps; ++i)
            x->movePointer(from + (to - from) * i / steps);
    }

    std::unique_ptr<XServerSession> x;
    ChildProcess probe;
    XWindow window = 0;
};

TEST_P(ShapedImageDrag, LeftButtonMovesTheWindowRightButtonDoesNot) {
    EXPECT_EQ(x->clientRect(window), placed) << "the component left the window a frame";
    const QPoint grip = placed.topLeft() + QPoint(120, 80);

    // Right button: pressed, dragged, released; the window stays. The left
    // drag below starts from the same place and would end elsewhere if this
    // one had moved the window.
    pressAt(grip, 3, 0);
    moveInSteps(grip, grip + QPoint(60, 40));
    x->releaseButton(3);

    const QPoint shift(150, 100);
    x->movePointer(grip);
    pressAt(grip, 1, 1);
    moveInSteps(grip, grip + shift);
    // The window manager may take over the pointer only after the last step;
    // wiggle until the window has caught up.
    const bool followed = waitUntil(
        [&] {
            if (x->outerRect(window).topLeft() == placed.topLeft() + shift) return true;
            x->movePointer(grip + shift + QPoint(1, 1));
            x->movePointer(grip + shift);
            return false;
        },
        10s);
    x->releaseButton(1);
    EXPECT_TRUE(followed) << "the window stands at " << x->outerRect(window).x() << ", "
                          << x->outerRect(window).y() << " while the pointer is held at "
                          << (grip + shift).x() << ", " << (grip + shift).y();
    EXPECT_TRUE(waitUntil([&] { return x->outerRect(window) == placed.translated(shift); }, 10s))
        << "after the release the window stands at " << x->outerRect(window).x() << ", "
        << x->outerRect(window).y();
}

INSTANTIATE_TEST_SUITE_P(DraggableOrNot, ShapedImageDrag,
                         ::testing::Values(DragCase{"Draggable", true},
                                           DragCase{"NotDraggable", false}),
                         [](const ::testing::TestParamInfo<DragCase>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
