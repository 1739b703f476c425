// The help and terms texts: the help text line by line as the program
// stores it, and both texts too long for their boxes, which have no scroll
// bars and are read with the keyboard.
#include "CaseNames.h"
#include "SiteLink.h"
#include "WindowSetFixture.h"

#include <QApplication>
#include <QScrollBar>
#include <QTextBlock>
#include <functional>

// Checks the memos of Form4 (help) and Form5 (terms) in two stages. The plain tests read the texts
// straight from the memos. The ReadingTest cases click through to the windows, then drive one memo
// with keys, taking the same steps for both texts. They follow the progress by the cursor's block,
// the scroll bar's value and whether the end of the text is still below the box; the scroll bars
// give these numbers although they are not shown.
TEST_F(WindowSetTest, HelpTextHoldsItsThirtyThreeLinesInOrder) {
    const QStringList expected = {
        "HELP",
        "What is Velmora Find Edges Software ?",
        "Software to get edges of colors regions in the picture and save result in regular "
        "Bitmap(. BMP ) file or in ",
        "JPEG (. JPG) file.",
        "Velmora Find Edges Software - software for painters, designers and other working and "
        "editing ",
        "pictures.",
        "What is difference between our software and all other find edges software? You can "
        "work with ",
        "different depth of colors. Other software works ONLY with exact colors. If difference "
        "is little they accept ",
        "those regions as different regions...",
        " Select Depth of colors and click ' FIND EDGES >>>' button...",
        "The result is cool. After result is ready you can print it, mix real colors with our "
        "other software ( ",
        "VELMORA SOFTWARE) and make one beautiful painting.",
        "",
        "How it work ?",
        "1.Open one picture from your computer.",
        "",
        "2.Move the 'DEPTH' bar.",
        "",
        "3.Click FIND EDGES button",
        "",
        "4.Save Result as BITMAP or JPEG file.",
        "",
        "",
        "This also is learning software for painters. Open one Landscape or Portrait picture and "
        "find edges for ",
        "drawing.",
        "Our unique software is a tutorial in the knowledge of paintings",
        "",
        " So you very quick and easy will find edges.",
        "",
        "Please visit our site:  " + DisplayedSiteAddress() +
            " for more tips and tricks and other Software",
        "",
        "Warning:",
    };
    const QStringList lines = Form4->Memo1->Lines();
    // Stops the test before the indexing below. expected holds 32 entries, so the loop covers
    // lines[0] to lines[31], and lines[32] is left to the check after it.
    ASSERT_EQ(lines.size(), 33);
    // A block is a paragraph, however many lines it wraps to in the box, so this count does not
    // depend on the width or the font.
    EXPECT_EQ(Form4->Memo1->document()->blockCount(), 33);
    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ(lines[i], expected[i]) << "line " << i + 1;
    // The closing warning is our own wording; it must be there and be a warning.
    EXPECT_TRUE(lines[32].contains("own risk")) << lines[32].toStdString();
}

TEST_F(WindowSetTest, TextsHaveNoUnfilledSettings) {
    for (const TMemo* memo : {Form4->Memo1, Form5->Memo1}) {
        EXPECT_FALSE(memo->toPlainText().contains("${"));
        // Without this an empty text would pass the check above.
        EXPECT_FALSE(memo->toPlainText().isEmpty());
    }
}

TEST_F(WindowSetTest, TermsTextNamesTheSystemThisProgramRunsOn) {
    const QString terms = Form5->Memo1->toPlainText();
    EXPECT_TRUE(terms.contains("Linux"));
    EXPECT_TRUE(terms.contains("X11"));
    EXPECT_TRUE(terms.contains("Qt 6"));
    EXPECT_TRUE(terms.contains("800 x 600"));
    EXPECT_TRUE(terms.contains("65536 colours"));
    // The search minds upper and lower case: "windows" on the screen may be mentioned, "Windows"
    // may not.
    EXPECT_FALSE(terms.contains("Windows"));
    EXPECT_FALSE(terms.contains("Internet Explorer"));
}

struct ReadingCase : NamedCase<ReadingCase> {
    // A function rather than a pointer, because the parameters are built before the fixture has
    // set up its windows; Form4 or Form5 is read when SetUp calls it.
    std::function<TMemo*()> memo;
};

// Takes the parameter through WithParamInterface because WindowSetTest already brings the test
// base class; TestWithParam would add a second one.
class ReadingTest : public WindowSetTest, public ::testing::WithParamInterface<ReadingCase> {
protected:
    void SetUp() override {
        WindowSetTest::SetUp();
        // Both clicks are made for either text, in this order because the second button sits on
        // Form4. The help memo must therefore still be visible after the second click.
        QTest::mouseClick(Form1->Button2, Qt::LeftButton);
        QTest::mouseClick(Form4->Button1, Qt::LeftButton);
        memo = GetParam().memo();
        ASSERT_TRUE(memo->isVisible());
        memo->window()->activateWindow();
        memo->setFocus();
        // Lets the pending window and focus events be handled before a test sends keys.
        QApplication::processEvents();
    }

    // True while the end of the text lies below the box.
    bool endHidden() const {
        // A cursor of its own, so asking does not move the memo's cursor. cursorRect counts from
        // the top of the visible part, so the answer changes with scrolling: in a box 200 high an
        // end at 900 is hidden, and after scrolling down by 700 it lies at 200 and counts as
        // shown.
        QTextCursor end(memo->document());
        end.movePosition(QTextCursor::End);
        return memo->cursorRect(end).bottom() > memo->viewport()->height();
    }

    TMemo* memo = nullptr;
};

TEST_P(ReadingTest, TextDoesNotFitAndShowsNoScrollBar) {
    EXPECT_TRUE(endHidden());
    // The range is above zero when there is text to scroll to, even with the bar hidden.
    EXPECT_GT(memo->verticalScrollBar()->maximum(), 0);
    EXPECT_FALSE(memo->verticalScrollBar()->isVisible());
    EXPECT_FALSE(memo->horizontalScrollBar()->isVisible());
    // Lines wrap at the box's width rather than run past it.
    EXPECT_EQ(memo->horizontalScrollBar()->maximum(), 0);
}

TEST_P(ReadingTest, PageDownReachesTheEndOfTheText) {
    // The checks below take movement from the start of the text as proof that the key worked.
    ASSERT_EQ(memo->textCursor().position(), 0);
    QTest::keyClick(memo, Qt::Key_PageDown);
    EXPECT_GT(memo->verticalScrollBar()->value(), 0);
    EXPECT_GT(memo->textCursor().blockNumber(), 0);
    const int lastBlock = memo->document()->blockCount() - 1;
    // The limit of 40 presses ends the loop if the cursor gets stuck; the check after it then
    // fails instead of the test hanging.
    for (int i = 0; i < 40 && memo->textCursor().blockNumber() < lastBlock; ++i)
        QTest::keyClick(memo, Qt::Key_PageDown);
    EXPECT_EQ(memo->textCursor().blockNumber(), lastBlock);
    // The last block may wrap over several lines, so having the cursor in it does not yet prove
    // that its end is in view.
    EXPECT_FALSE(endHidden());
}

TEST_P(ReadingTest, ArrowKeysMoveThroughTheText) {
    const int firstBlockLines = memo->document()->firstBlock().layout()->lineCount();
    // Down moves by one displayed line. If the first block wrapped, the cursor would stay in block
    // 0 and the next check would fail for the wrong reason.
    ASSERT_EQ(firstBlockLines, 1);
    QTest::keyClick(memo, Qt::Key_Down);
    EXPECT_EQ(memo->textCursor().blockNumber(), 1);
    QTest::keyClick(memo, Qt::Key_Up);
    EXPECT_EQ(memo->textCursor().blockNumber(), 0);
    QTest::keyClick(memo, Qt::Key_Right);
    // Holds only if Up brought the cursor back to position 0, so it checks that step too.
    EXPECT_EQ(memo->textCursor().position(), 1);
    // Holding Down long enough scrolls the end of the text into the box.
    for (int i = 0; i < 400 && endHidden(); ++i)
        QTest::keyClick(memo, Qt::Key_Down);
    EXPECT_FALSE(endHidden());
    EXPECT_GT(memo->verticalScrollBar()->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(Texts, ReadingTest,
                         ::testing::Values(ReadingCase{"Help", [] { return Form4->Memo1; }},
                                           ReadingCase{"Terms", [] { return Form5->Memo1; }}),
                         caseName);
