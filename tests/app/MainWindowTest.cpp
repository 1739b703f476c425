// The main control strip: the depth slider and its label, the edge pass as
// the button runs it, help, focus order and scrolling picture windows.
#include "CaseNames.h"
#include "EdgePass.h"
#include "WindowSetFixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>

// The slider already stands at its default while EdgeDepth is still 0, so loading the position
// from the layout must not count as a move.
TEST_F(WindowSetTest, BeforeTheSliderMovesTheLabelReadsDepthAndTheDepthIsZero) {
    EXPECT_EQ(Form1->Label1->Caption(), "DEPTH");
    EXPECT_EQ(EdgeDepth, 0);
    // The layout starts the slider where the pass takes its depth by default.
    EXPECT_EQ(Form1->TrackBar1->Position(), edges::DefaultDepth);
    EXPECT_EQ(Form1->TrackBar1->minimum(), 0);
    EXPECT_EQ(Form1->TrackBar1->maximum(), 255);
    EXPECT_EQ(Form1->TrackBar1->tickInterval(), 1);
    EXPECT_EQ(Form1->TrackBar1->tickPosition(), QSlider::TicksBelow);
}

// One run of the slider test: the keys pressed in order, then the position and the label text
// expected after the last one. Each case starts from the layout's position, 49.
struct SliderCase : NamedCase<SliderCase> {
    std::vector<int> keys;
    int position;
    const char* label;
};

class SliderTest : public WindowSetTest, public ::testing::WithParamInterface<SliderCase> {};

TEST_P(SliderTest, KeysMoveTheThumbAndTheLabelShowsThreeTimesThePosition) {
    const SliderCase& c = GetParam();
    Form1->TrackBar1->setFocus();
    for (int key : c.keys)
        QTest::keyClick(Form1->TrackBar1, Qt::Key(key));
    // The position goes to EdgeDepth unchanged; only the label shows it multiplied, so position 49
    // reads 147.
    EXPECT_EQ(Form1->TrackBar1->Position(), c.position);
    EXPECT_EQ(EdgeDepth, c.position);
    EXPECT_EQ(Form1->Label1->Caption(), QString::fromLatin1(c.label));
    // The label has to resize itself to each new caption, or a longer number would be cut off.
    EXPECT_EQ(Form1->Label1->size(), Form1->Label1->sizeHint());
}

// Counted from 49, the arrow keys step by 1 and the page keys by 2. Up and PageUp lower the value,
// Down and PageDown raise it. RightLeft returns to 49 but still changes the label, because the
// slider has moved in between.
INSTANTIATE_TEST_SUITE_P(
    Positions, SliderTest,
    ::testing::Values(SliderCase{"Home", {Qt::Key_Home}, 0, "DEPTH =  0"},
                      SliderCase{"HomeRight", {Qt::Key_Home, Qt::Key_Right}, 1, "DEPTH =  3"},
                      SliderCase{"RightLeft", {Qt::Key_Right, Qt::Key_Left}, 49, "DEPTH =  147"},
                      SliderCase{"End", {Qt::Key_End}, 255, "DEPTH =  765"},
                      SliderCase{"PageDown", {Qt::Key_PageDown}, 51, "DEPTH =  153"},
                      SliderCase{"PageUp", {Qt::Key_PageUp}, 47, "DEPTH =  141"},
                      SliderCase{"Up", {Qt::Key_Up}, 48, "DEPTH =  144"},
                      SliderCase{"Down", {Qt::Key_Down}, 50, "DEPTH =  150"}),
    caseName);

// Moving the slider only sets the depth; the picture in Form2 changes when the button runs the
// pass.
TEST_F(WindowSetTest, MovingTheSliderDoesNotTouchTheResult) {
    const QImage before = Form2->Image1->picture().image();
    Form1->TrackBar1->setFocus();
    QTest::keyClick(Form1->TrackBar1, Qt::Key_Home);
    EXPECT_EQ(Form2->Image1->picture().image(), before);
}

TEST_F(WindowSetTest, FindEdgesRightAfterStartLeavesTheStoredResultAsItWas) {
    // copy() gives the expected image pixels of its own, so it cannot change along with the
    // picture the pass writes.
    const QImage before = Form2->Image1->picture().image().copy();
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    // The click itself fetches the depth from the slider, as no move has set it yet. The label
    // stays at its first text because only a move rewrites it.
    EXPECT_EQ(EdgeDepth, 49);
    EXPECT_EQ(Form1->Label1->Caption(), "DEPTH");
    EXPECT_EQ(Form2->Image1->picture().image(), before);
    EXPECT_TRUE(reports.isEmpty());
}

// At the end of the slider the label reads 765 and the position is 255, so a depth taken from the
// label would show up here.
TEST_F(WindowSetTest, FindEdgesUsesTheSliderPositionNotTheLabelValue) {
    Form1->TrackBar1->setFocus();
    QTest::keyClick(Form1->TrackBar1, Qt::Key_End);
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    EXPECT_EQ(EdgeDepth, 255);
    // No two channel values differ by more than 255: nothing is marked.
    const Picture& result = Form2->Image1->picture();
    // Checks a coarse grid, every 37th row and every 29th column, rather than each pixel, and
    // stops at the first that is not white.
    for (int y = 0; y < result.height(); y += 37)
        for (int x = 0; x < result.width(); x += 29)
            ASSERT_EQ(result.pixel(x, y), White) << x << "," << y;
}

TEST_F(WindowSetTest, HelpTwiceShowsOneHelpWindow) {
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    // Brings the main window forward again, as a user would before clicking Help a second time.
    Form1->activateWindow();
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    int helpWindows = 0;
    // Counts visible top-level windows by title instead of asking Form4, so a second help window
    // made by another object would be found.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == "Help") ++helpWindows;
    EXPECT_EQ(helpWindows, 1);
    EXPECT_TRUE(Form4->Visible());
}

TEST_F(WindowSetTest, ControlsStandAsLaidOutAndFocusFollowsTheTabOrder) {
    EXPECT_EQ(Form1->Button5->geometry(), QRect(0, 8, 153, 33));
    EXPECT_EQ(Form1->TrackBar1->geometry(), QRect(152, 16, 289, 25));
    EXPECT_EQ(Form1->Button1->geometry(), QRect(0, 48, 433, 33));
    EXPECT_EQ(Form1->GroupBox1->geometry(), QRect(440, 0, 361, 81));
    // Positions inside the group box are relative to it: measured in the window, Button6 at (8,
    // 16) would lie on top of Button5.
    EXPECT_EQ(Form1->Button6->geometry(), QRect(8, 16, 161, 33));
    EXPECT_EQ(Form1->Button3->geometry(), QRect(184, 16, 161, 33));
    EXPECT_EQ(Form1->Button2->geometry(), QRect(8, 56, 57, 17));
    EXPECT_EQ(Form1->Label4->pos(), QPoint(80, 56));
    EXPECT_TRUE(Form1->Label4->font().underline());
    EXPECT_FALSE(Form1->Label1->font().underline());
    EXPECT_EQ(Form1->Button5->text(), "OPEN NEW PICTURE");
    EXPECT_EQ(Form1->Button1->text(), "FIND EDGES >>>");
    EXPECT_EQ(Form1->Button6->text(), "Save Result As .JPG/JPEG");
    EXPECT_EQ(Form1->Button3->text(), "Save Result As   .BMP");
    EXPECT_EQ(Form1->GroupBox1->title(), "Save Result");
    EXPECT_TRUE(Form1->Label4->Caption().startsWith("Click to visit "));
    EXPECT_TRUE(Form1->Label4->Caption().endsWith("  for more..."));
    // The group box reaches past the window's right edge.
    EXPECT_GT(Form1->GroupBox1->geometry().right(), Form1->width());

    // Collects six tab stops, starting from Button1. The focus chain also links widgets that Tab
    // does not reach, such as labels, so the inner loop steps over those without TabFocus.
    QList<QWidget*> chain;
    QWidget* w = Form1->Button1;
    for (int i = 0; i < 6; ++i) {
        chain << w;
        w = w->nextInFocusChain();
        while (w && !(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
    }
    // The order is not the one on screen: Button3 comes before Button6 although it stands to its
    // right.
    const QList<QWidget*> expected = {Form1->Button1, Form1->TrackBar1, Form1->Button5,
                                      Form1->Button3, Form1->Button6,   Form1->Button2};
    EXPECT_EQ(chain, expected);
}

TEST_F(WindowSetTest, ALargePictureScrollsAndASmallerOneRemovesTheScrollBars) {
    QScrollArea* area = Form3->ScrollArea();
    // Assigning through picture() must reach the control, which takes the picture's size.
    // Processing events lets the scroll area lay itself out before its bars are checked.
    Form3->Image1->picture() = Picture(1200, 900, 24);
    QApplication::processEvents();
    EXPECT_EQ(Form3->Image1->size(), QSize(1200, 900));
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible());
    EXPECT_TRUE(area->verticalScrollBar()->isVisible());

    // Shrinking is tested on the same window, since the bars must go away again after having been
    // shown.
    Form3->Image1->picture() = Picture(100, 80, 24);
    QApplication::processEvents();
    EXPECT_EQ(Form3->Image1->size(), QSize(100, 80));
    EXPECT_FALSE(area->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(area->verticalScrollBar()->isVisible());

    // An empty picture leaves the control at its former size.
    Form3->Image1->picture() = Picture();
    EXPECT_EQ(Form3->Image1->size(), QSize(100, 80));
}
