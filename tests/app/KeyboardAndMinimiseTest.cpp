// The window set as the keyboard and a window manager drive it: Enter on a
// focused button, a window minimised although it has no minimise button,
// and the program minimised and restored through its main window.
#include "WindowSetFixture.h"

#include <QApplication>
#include <QSignalSpy>

namespace {

// Waits for the window system to have taken a change of window state.
bool minimised(QWidget* w) {
    return QTest::qWaitFor([w] { return w->isMinimized(); }, 5000);
}

} // namespace

TEST_F(WindowSetTest, EnterPressesTheFocusedButtonAndNothingElse) {
    Form2->close();
    Form1->TrackBar1->setFocus();
    QTest::keyClick(Form1->TrackBar1, Qt::Key_Return);
    EXPECT_FALSE(Form2->Visible()) << "Enter on the slider pressed a button";
    EXPECT_EQ(EdgeDepth, 0);

    Form1->Button1->setFocus();
    QTest::keyClick(Form1->Button1, Qt::Key_Return);
    EXPECT_TRUE(Form2->Visible()) << "Enter on FIND EDGES >>> did not run the pass";
    EXPECT_EQ(EdgeDepth, 49);

    // The keypad's Enter too, on a button inside the group box.
    Form1->Button2->setFocus();
    QTest::keyClick(Form1->Button2, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(Form4->Visible()) << "Enter on Help did not show the help window";

    Form4->Button2->setFocus();
    QTest::keyClick(Form4->Button2, Qt::Key_Return);
    EXPECT_FALSE(Form4->Visible()) << "Enter on Close did not hide the help window";
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

TEST_F(WindowSetTest, AWindowMinimisedAnywayComesBackWhenShownAgain) {
    Form3->showMinimized();
    ASSERT_TRUE(minimised(Form3));
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return !Form3->isMinimized(); }, 5000))
        << "FIND EDGES >>> left SOURCE minimised";

    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    Form4->showMinimized();
    ASSERT_TRUE(minimised(Form4));
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    EXPECT_TRUE(QTest::qWaitFor([] { return !Form4->isMinimized(); }, 5000))
        << "Help left the help window minimised";
    EXPECT_TRUE(Form4->isVisible());
}

TEST_F(WindowSetTest, MinimisingTheMainWindowTakesTheShownWindowsWithIt) {
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    Form2->close();
    const std::vector<TForm*> shown = {Form3, Form4, Form6};

    Form1->showMinimized();
    ASSERT_TRUE(minimised(Form1));
    for (TForm* form : shown) {
        SCOPED_TRACE(form->objectName().toStdString());
        EXPECT_FALSE(form->isVisible()) << "stayed on the screen";
        EXPECT_TRUE(form->Visible()) << "no longer counts as shown";
    }
    EXPECT_FALSE(Form2->Visible()) << "a closed window counts as shown";

    // The splash's timer hides it meanwhile; it does not come back.
    Form6->Timer1->SetInterval(1);
    QSignalSpy ticks(Form6->Timer1, &QTimer::timeout);
    ASSERT_TRUE(ticks.wait(5000));
    EXPECT_FALSE(Form6->Visible());

    Form1->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form1->isMinimized(); }, 5000));
    EXPECT_TRUE(Form3->isVisible());
    EXPECT_TRUE(Form4->isVisible());
    EXPECT_FALSE(Form6->isVisible());
    EXPECT_FALSE(Form2->isVisible());

    // And again: nothing is left over from the first time.
    Form1->showMinimized();
    ASSERT_TRUE(minimised(Form1));
    EXPECT_FALSE(Form3->isVisible());
    Form1->showNormal();
    ASSERT_TRUE(QTest::qWaitFor([] { return Form3->isVisible(); }, 5000));
    EXPECT_TRUE(Form4->isVisible());
}
