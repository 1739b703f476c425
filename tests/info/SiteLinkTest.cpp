// The three link labels: each hands the maker's address to the opener and
// returns, and a failing opener shows nothing.
#include "SiteLink.h"

#include "CaseNames.h"
#include "WindowSetFixture.h"

#include <QApplication>
#include <QGuiApplication>
#include <QUrl>
#include <functional>
#include <utility>

namespace {

// Puts a recording opener in place for one test and restores the real one.
class RecordingOpener {
public:
    // exchange puts the recording lambda in place and hands back the opener it replaces in one
    // step. The lambda holds this, so the object has to outlive every click made while it is
    // installed; addresses is declared before saved_ and already exists at that point.
    RecordingOpener()
        : saved_(std::exchange(siteOpener(),
                               [this](const QString& address) { addresses << address; })) {}
    // Also runs when an ASSERT leaves the test early, so the next test finds the real opener
    // again.
    ~RecordingOpener() { siteOpener() = saved_; }
    // A copy would leave the lambda pointing at the first object and would restore the opener
    // twice.
    RecordingOpener(const RecordingOpener&) = delete;
    RecordingOpener& operator=(const RecordingOpener&) = delete;

    // Keeps each call in order, so comparing it with a list of one address also proves that the
    // opener was called once.
    QStringList addresses;

private:
    std::function<void(const QString&)> saved_;
};

struct LinkCase : NamedCase<LinkCase> {
    std::function<void()> showWindow;
    std::function<TLabel*()> label;
};

// Counts windows of any title, so an unexpected message box changes the number.
int shownWindows() {
    int count = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible()) ++count;
    return count;
}

} // namespace

class LinkTest : public WindowSetTest, public ::testing::WithParamInterface<LinkCase> {};

TEST_P(LinkTest, ClickingTheLinkOpensTheSiteAddress) {
    GetParam().showWindow();
    TLabel* label = GetParam().label();
    ASSERT_TRUE(label->isVisible());
    EXPECT_TRUE(label->Caption().contains(DisplayedSiteAddress()));

    // Put in place after the window is shown and before the click, so no browser starts.
    RecordingOpener opener;
    reports.clear();
    QTest::mouseClick(label, Qt::LeftButton);
    // The opener gets SiteAddress(), not the text shown in the caption.
    EXPECT_EQ(opener.addresses, QStringList{SiteAddress()});
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Labels, LinkTest,
    ::testing::Values(LinkCase{"MainWindow", [] {}, [] { return Form1->Label4; }},
                      LinkCase{"HelpWindow",
                               [] { QTest::mouseClick(Form1->Button2, Qt::LeftButton); },
                               [] { return Form4->Label13; }},
                      LinkCase{"TermsWindow",
                               [] {
                                   QTest::mouseClick(Form1->Button2, Qt::LeftButton);
                                   QTest::mouseClick(Form4->Button1, Qt::LeftButton);
                               },
                               [] { return Form5->Label13; }}),
    caseName);

TEST(SiteAddress, IsAWebAddress) {
    const QUrl url(SiteAddress());
    EXPECT_TRUE(url.isValid());
    // isValid() alone would accept other schemes too.
    EXPECT_TRUE(url.scheme() == "https" || url.scheme() == "http") << SiteAddress().toStdString();
    EXPECT_FALSE(DisplayedSiteAddress().isEmpty());
}

// The offscreen platform has no way to open a web address, which stands in
// for a desktop without a browser: the real opener fails there.
TEST_F(WindowSetTest, ALinkThatCannotOpenShowsNothing) {
    if (QGuiApplication::platformName() != QLatin1String("offscreen"))
        GTEST_SKIP() << "a real desktop would start its browser";
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    // Taken with help already open, so any difference after the click comes from the click.
    const int shown = shownWindows();
    reports.clear();
    QTest::mouseClick(Form4->Label13, Qt::LeftButton);
    // Gives a window that was queued for showing the chance to appear before the count is taken
    // again.
    QApplication::processEvents();
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    EXPECT_EQ(shownWindows(), shown);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(Form4->Visible());
}
