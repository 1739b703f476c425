// The window set on a 1920 x 1080 screen scaled by 2 (QT_SCALE_FACTOR=2, set
// for this test binary): 960 x 540 in the units the layouts are in. Windows
// that would run off the bottom or the right and can be resized keep their
// place and are shortened, so that SOURCE and RESULT stay below the main
// window; the others move back onto the screen. Windows that fit stand where
// the layouts put them, also partly beyond the top or left edge.
#include "CaseNames.h"
#include "WindowSetFixture.h"

#include <QScreen>

namespace {

struct Placement : NamedCase<Placement> {
    QRect frame;
};

class ScaledScreenTest : public WindowSetTest, public ::testing::WithParamInterface<Placement> {};

} // namespace

TEST_P(ScaledScreenTest, EachWindowStaysWithinTheScreen) {
    ASSERT_EQ(Form1->screen()->availableGeometry(), QRect(0, 0, 960, 540))
        << "the test runs on a 1920 x 1080 screen scaled by 2";
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    QTest::mouseClick(Form4->Button1, Qt::LeftButton);
    TForm* form = nullptr;
    for (TForm* f : TApplication::instance().forms())
        if (f->objectName() == QLatin1String(GetParam().name)) form = f;
    ASSERT_NE(form, nullptr);
    ASSERT_TRUE(form->isVisible());
    EXPECT_EQ(form->frameGeometry(), GetParam().frame);
}

INSTANTIATE_TEST_SUITE_P(
    Windows, ScaledScreenTest,
    ::testing::Values(Placement{"Form1", {-1, -4, 795, 82}},    // fits, as laid out
                      Placement{"Form2", {323, 102, 485, 438}}, // RESULT, shortened
                      Placement{"Form3", {-1, 102, 329, 438}},  // SOURCE, shortened
                      Placement{"Form4", {1, -3, 502, 543}},    // help, shortened
                      Placement{"Form5", {-2, 1, 502, 539}},    // terms, shortened
                      Placement{"Form6", {45, 12, 756, 341}}),  // splash, fits
    caseName);
