// The help and terms windows: how their controls stand, how they show and
// hide each other, and that what the user types into them stays.
#include "CaseNames.h"
#include "SiteLink.h"
#include "WindowSetFixture.h"

#include <QApplication>
#include <QPointer>
#include <functional>

namespace {

// Drives the help window, Form4, and the terms window, Form5, mainly by mouse clicks and key
// presses on the forms that the WindowSetTest fixture provides. Form1's Button2 shows Form4 and
// Form4's Button1 shows Form5, so a test that needs the terms window goes through the help window
// first. The parameterized tests carry their ways to show, hide or find a control as function
// objects, which read the form pointers when the test body calls them and not when the suite is
// registered.
QString linkCaption() {
    return QStringLiteral("    Click here to visit   ") + DisplayedSiteAddress() +
           QStringLiteral("      ");
}

// The controls that take the keyboard focus, in the order Tab visits them,
// starting at first.
QList<QWidget*> tabChain(QWidget* first, int length) {
    // Qt's focus chain is a ring, so asking for one more widget than there are stops must bring
    // back first. With a memo and two buttons, length 4 gives memo, button, button, memo, which
    // also proves that nothing else takes Tab.
    QList<QWidget*> chain;
    QWidget* w = first;
    for (int i = 0; i < length && w; ++i) {
        chain << w;
        w = w->nextInFocusChain();
        // Widgets without the TabFocus bit are passed over. The test against first ends the search
        // after one full round, even if first itself does not take Tab.
        while (w && w != first && !(w->focusPolicy() & Qt::TabFocus))
            w = w->nextInFocusChain();
    }
    return chain;
}

// Counts the visible windows with this title, so a second window made in place of showing the old
// one again gives 2.
int shownWindowsTitled(const QString& title) {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle() == title) ++count;
    return count;
}

void expectMemoSettings(const TMemo* memo) {
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(memo->isReadOnly());
    // In an editable text field Tab would otherwise insert a tab character, and the keyboard user
    // could not leave the memo along the Tab order.
    EXPECT_TRUE(memo->tabChangesFocus());
}

void expectWhiteBackground(const QWidget* w) {
    // A child widget fills itself with its palette's Window colour when autoFillBackground is on,
    // so the colour check below means nothing without this one.
    EXPECT_TRUE(w->autoFillBackground());
    EXPECT_EQ(w->palette().color(QPalette::Window), QColor(Qt::white));
}

// ASSERT_TRUE returns from the function it stands in, so a failure ends this helper and is
// recorded, while the calling test runs on.
void showHelp() {
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    ASSERT_TRUE(Form4->Visible());
}

void showHelpAndTerms() {
    showHelp();
    QTest::mouseClick(Form4->Button1, Qt::LeftButton);
    ASSERT_TRUE(Form5->Visible());
}

} // namespace

TEST_F(WindowSetTest, HelpWindowControlsStandAsLaidOut) {
    EXPECT_EQ(Form4->Memo1->geometry(), QRect(0, 8, 489, 377));
    EXPECT_EQ(Form4->Button1->geometry(), QRect(16, 424, 233, 33));
    EXPECT_EQ(Form4->Button2->geometry(), QRect(296, 424, 153, 33));
    EXPECT_EQ(Form4->Button1->text(), "Terms and Conditions");
    EXPECT_EQ(Form4->Button2->text(), "Close");
    expectMemoSettings(Form4->Memo1);

    EXPECT_EQ(Form4->Label13->Caption(), linkCaption());
    EXPECT_EQ(Form4->Label13->pos(), QPoint(16, 473));
    // The label must be as large as its caption needs, which depends on the font, so the size is
    // compared with the hint and not with fixed numbers.
    EXPECT_EQ(Form4->Label13->size(), Form4->Label13->sizeHint());
    EXPECT_EQ(Form4->Label13->font().pixelSize(), 21);
    EXPECT_EQ(Form4->Label13->font().family(), Form4->font().family());
    EXPECT_EQ(Form4->Label13->palette().color(QPalette::WindowText), QColor(Qt::black));
    expectWhiteBackground(Form4->Label13);
    EXPECT_EQ(Form4->font().pixelSize(), 11);

    // Three Tab stops and then the memo again, which closes the ring.
    const QList<QWidget*> expected = {Form4->Memo1, Form4->Button1, Form4->Button2, Form4->Memo1};
    EXPECT_EQ(tabChain(Form4->Memo1, 4), expected);
    EXPECT_EQ(Form4->Label13->focusPolicy(), Qt::NoFocus);
}

TEST_F(WindowSetTest, TermsWindowControlsStandAsLaidOut) {
    // The controls stand below one another without overlap: the memo ends at 8 + 441 = 449, the
    // hint starts at 456, the button covers 472 to 497 and the link starts at 504.
    EXPECT_EQ(Form5->Memo1->geometry(), QRect(8, 8, 473, 441));
    EXPECT_EQ(Form5->Button1->geometry(), QRect(8, 472, 473, 25));
    EXPECT_EQ(Form5->Button1->text(), "Close");
    expectMemoSettings(Form5->Memo1);

    EXPECT_EQ(Form5->Label1->Caption(), "Please use PageDown key to read all content");
    EXPECT_EQ(Form5->Label1->pos(), QPoint(152, 456));
    EXPECT_EQ(Form5->Label1->size(), Form5->Label1->sizeHint());
    // Unlike the link, the hint has no fill of its own, so the form shows through behind it.
    EXPECT_FALSE(Form5->Label1->autoFillBackground());

    EXPECT_EQ(Form5->Label13->Caption(), linkCaption());
    EXPECT_EQ(Form5->Label13->pos(), QPoint(128, 504));
    EXPECT_EQ(Form5->Label13->size(), Form5->Label13->sizeHint());
    EXPECT_EQ(Form5->Label13->font(), Form5->font());
    expectWhiteBackground(Form5->Label13);

    const QList<QWidget*> expected = {Form5->Memo1, Form5->Button1, Form5->Memo1};
    EXPECT_EQ(tabChain(Form5->Memo1, 3), expected);
}

TEST_F(WindowSetTest, ShownWindowsPutTheFocusInTheirText) {
    showHelp();
    // Activation may arrive some time after the click, so it is polled for up to 5000 ms.
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(Form4), 5000);
    EXPECT_EQ(Form4->focusWidget(), Form4->Memo1);
    QTest::mouseClick(Form4->Button1, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(Form5), 5000);
    EXPECT_EQ(Form5->focusWidget(), Form5->Memo1);
}

struct HideHelpCase : NamedCase<HideHelpCase> {
    std::function<void()> hide;
};

class HidingHelpTest : public WindowSetTest, public ::testing::WithParamInterface<HideHelpCase> {};

TEST_P(HidingHelpTest, LeavesTheTermsWindowShownAndTheHelpWindowAlive) {
    showHelpAndTerms();
    // A QPointer turns null when its object is deleted, so this notices a close that destroys the
    // form.
    const QPointer<TForm4> help(Form4);
    // Drops what came in while the windows were shown, so that the last check covers the hiding
    // and the second showing.
    reports.clear();
    GetParam().hide();
    EXPECT_FALSE(Form4->Visible());
    EXPECT_TRUE(Form5->Visible());
    EXPECT_TRUE(Form1->Visible());
    ASSERT_FALSE(help.isNull());

    showHelp();
    // The same address and a single window titled "Help" show that the hidden form was used again.
    EXPECT_EQ(Form4, help.data());
    EXPECT_EQ(shownWindowsTitled("Help"), 1);
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HidingHelpTest,
    ::testing::Values(HideHelpCase{"CloseButton",
                                   [] { QTest::mouseClick(Form4->Button2, Qt::LeftButton); }},
                      HideHelpCase{"CloseBox", [] { Form4->close(); }}),
    caseName);

struct HideTermsCase : NamedCase<HideTermsCase> {
    std::function<void()> hide;
};

class HidingTermsTest : public WindowSetTest,
                        public ::testing::WithParamInterface<HideTermsCase> {};

TEST_P(HidingTermsTest, LeavesTheHelpWindowShown) {
    showHelpAndTerms();
    GetParam().hide();
    EXPECT_FALSE(Form5->Visible());
    EXPECT_TRUE(Form4->Visible());

    QTest::mouseClick(Form4->Button1, Qt::LeftButton);
    EXPECT_TRUE(Form5->Visible());
    EXPECT_EQ(shownWindowsTitled("Terms and Conditions"), 1);
}

INSTANTIATE_TEST_SUITE_P(
    Ways, HidingTermsTest,
    ::testing::Values(HideTermsCase{"CloseButton",
                                    [] { QTest::mouseClick(Form5->Button1, Qt::LeftButton); }},
                      HideTermsCase{"CloseBox", [] { Form5->close(); }}),
    caseName);

TEST_F(WindowSetTest, TermsButtonOnAShownTermsWindowLeavesItWhereItIs) {
    showHelpAndTerms();
    // The user has moved and sized the terms window.
    Form5->setGeometry(200, 150, 420, 380);
    // Read back instead of repeating the four numbers, since a window system may adjust a
    // requested geometry.
    const QRect placed = Form5->geometry();
    // The terms window was shown last, so the help window has to become active first; otherwise
    // the final check could not tell what the click did.
    Form4->activateWindow();
    QTRY_COMPARE_WITH_TIMEOUT(QApplication::activeWindow(), static_cast<QWidget*>(Form4), 5000);

    QTest::mouseClick(Form4->Button1, Qt::LeftButton);
    // Lets queued moves and activations take effect before the checks, which could otherwise pass
    // too early.
    QApplication::processEvents();
    EXPECT_TRUE(Form5->Visible());
    EXPECT_EQ(Form5->geometry(), placed);
    EXPECT_EQ(shownWindowsTitled("Terms and Conditions"), 1);
    // Not activated, so not brought forward either.
    EXPECT_EQ(QApplication::activeWindow(), static_cast<QWidget*>(Form4));
}

TEST_F(WindowSetTest, HidingAHiddenWindowChangesNothing) {
    ASSERT_FALSE(Form5->Visible());
    // The handlers are called directly because a user has no way to click a button in a hidden
    // window.
    Form5->Button1Click(Form5->Button1);
    EXPECT_FALSE(Form5->Visible());
    Form4->Button2Click(Form4->Button2);
    EXPECT_FALSE(Form4->Visible());
    EXPECT_TRUE(Form1->Visible());
}

struct TypingCase : NamedCase<TypingCase> {
    // A function, so that the test can fetch the memo again after the second showing and compare
    // the two pointers.
    std::function<TMemo*()> memo;
    std::function<void()> show;
    std::function<void()> hide;
};

class TypedTextTest : public WindowSetTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(TypedTextTest, StaysThroughHideAndShow) {
    const TypingCase& c = GetParam();
    showHelpAndTerms();
    TMemo* memo = c.memo();
    // Both windows are open and the terms window came last, so the help memo's window must be
    // brought to the front before its memo can take the keyboard.
    memo->window()->activateWindow();
    memo->setFocus();
    // Down and Home put the caret at the start of the next line, where there is one, so the note
    // lands inside the existing text.
    QTest::keyClick(memo, Qt::Key_Down);
    QTest::keyClick(memo, Qt::Key_Home);
    QTest::keyClicks(memo, "my own note ");
    const QString typed = memo->toPlainText();
    // Without this, a memo that ignored the keys would pass the comparison at the end with its
    // text untouched.
    ASSERT_NE(typed.indexOf("my own note "), -1);

    c.hide();
    ASSERT_FALSE(memo->isVisible());
    c.show();
    ASSERT_TRUE(memo->isVisible());
    EXPECT_EQ(c.memo(), memo);
    EXPECT_EQ(memo->toPlainText(), typed);
}

// The Terms case shows its window from Form4, which works because its hide step leaves Form4 open.
INSTANTIATE_TEST_SUITE_P(
    Windows, TypedTextTest,
    ::testing::Values(TypingCase{"Help", [] { return Form4->Memo1; },
                                 [] { QTest::mouseClick(Form1->Button2, Qt::LeftButton); },
                                 [] { QTest::mouseClick(Form4->Button2, Qt::LeftButton); }},
                      TypingCase{"Terms", [] { return Form5->Memo1; },
                                 [] { QTest::mouseClick(Form4->Button1, Qt::LeftButton); },
                                 [] { Form5->close(); }}),
    caseName);
