// The window set right after start-up, and how windows show, hide and end
// the program.
#include "Error.h"
#include "WindowSetFixture.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTimer>

namespace {

// Drives the global Form1 to Form6 through the application object and compares what they report
// with fixed expectations. The window tests get a new set from the fixture before each test and
// lose it afterwards, so one may hide windows or shorten a timer without disturbing the next. The
// table of WindowExpectation rows is matched to live forms through formNamed. The ErrorReport
// tests build no windows: they check the report text and the guard around handlers directly.
struct WindowExpectation {
    const char* name;
    QString caption;
    QRect geometry; // frame place and size; offscreen has no frame
    bool shown;
    bool scrolls;
};

// Searches the application's registered forms by object name; null means no form carries it, so
// the caller asserts on the result before using it.
TForm* formNamed(const char* name) {
    for (TForm* f : TApplication::instance().forms())
        if (f->objectName() == QLatin1String(name)) return f;
    return nullptr;
}

} // namespace

TEST_F(WindowSetTest, WindowsStandWhereTheLayoutsPutThem) {
    // The fixture's reporter was in place before the set was built, so an error met during
    // creation is listed here.
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    const WindowExpectation expected[] = {
        {"Form1", "VELMORA FIND EDGES V1", {-1, -4, 795, 82}, true, false},
        {"Form2", "RESULT", {323, 102, 485, 461}, true, true},
        {"Form3", "SOURCE", {-1, 102, 329, 459}, true, true},
        {"Form4", "Help", {1, -3, 502, 555}, false, true},
        {"Form5", "Terms and Conditions", {-2, 1, 502, 559}, false, true},
        {"Form6", "", {45, 12, 756, 341}, true, false},
    };
    // The loop below visits only the six named rows, so this count is what catches a seventh form.
    ASSERT_EQ(TApplication::instance().forms().size(), 6u);
    EXPECT_EQ(TApplication::instance().MainForm(), Form1);
    EXPECT_EQ(TApplication::instance().Title, "Velmora FIND EDGES V1");
    for (const auto& e : expected) {
        SCOPED_TRACE(e.name);
        TForm* form = formNamed(e.name);
        ASSERT_NE(form, nullptr);
        EXPECT_EQ(form->windowTitle(), e.caption);
        EXPECT_EQ(form->Visible(), e.shown);
        EXPECT_EQ(form->AutoScroll(), e.scrolls);
        EXPECT_EQ(form->ScrollArea() != nullptr, e.scrolls);
        // Form4 and Form5 are still hidden here, so their place is read from Left and Top and
        // their size from the widget instead of the frame.
        if (e.shown)
            EXPECT_EQ(form->frameGeometry(), e.geometry);
        else
            EXPECT_EQ(QRect(form->Left(), form->Top(), form->width(), form->height()), e.geometry);
    }
    EXPECT_TRUE(Form6->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(Form6->windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(Form6->palette().color(QPalette::Window), QColor(255, 0, 0));
}

TEST_F(WindowSetTest, PictureWindowsShowTheStoredPicturesUnscaled) {
    const Picture& source = Form3->Image1->picture();
    const Picture& result = Form2->Image1->picture();
    EXPECT_EQ(source.width(), 321);
    EXPECT_EQ(source.height(), 419);
    EXPECT_EQ(source.bitsPerPixel(), 24);
    EXPECT_EQ(result.width(), 321);
    EXPECT_EQ(result.height(), 419);
    EXPECT_EQ(result.bitsPerPixel(), 24);
    // A control exactly as large as its picture, placed at the origin, means one unit per pixel
    // and no scrolled offset.
    EXPECT_EQ(Form3->Image1->geometry(), QRect(0, 0, 321, 419));
    EXPECT_EQ(Form2->Image1->geometry(), QRect(0, 0, 321, 419));
    // The RESULT window is wider than its picture: no horizontal scroll bar.
    EXPECT_GT(Form2->width(), 321);
    EXPECT_FALSE(Form2->ScrollArea()->horizontalScrollBar()->isVisible());
}

TEST_F(WindowSetTest, ClosingAPictureWindowOnlyHidesIt) {
    for (TForm* form : {static_cast<TForm*>(Form2), static_cast<TForm*>(Form3)}) {
        form->close();
        EXPECT_FALSE(form->Visible());
    }
    EXPECT_TRUE(Form1->Visible());
    // One click has to bring back both windows closed above.
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    EXPECT_TRUE(Form2->Visible());
    EXPECT_TRUE(Form3->Visible());
    // The picture must outlive the hiding: a window that was rebuilt empty or had dropped its
    // picture would fail here.
    EXPECT_EQ(Form2->Image1->picture().width(), 321);
}

TEST_F(WindowSetTest, ClosingTheMainWindowEndsTheProgramWhateverIsShown) {
    QTest::mouseClick(Form1->Button2, Qt::LeftButton);
    ASSERT_TRUE(Form4->Visible());
    // Run blocks until the program ends, so the close is queued and happens once the message loop
    // is turning. Form4 is still shown then, which proves that the loop does not wait for the last
    // window.
    QTimer::singleShot(0, [] { Form1->close(); });
    EXPECT_EQ(TApplication::instance().Run(), 0);
}

TEST_F(WindowSetTest, VisibleOnAShownWindowDoesNotBringItForward) {
    Form1->activateWindow();
    // Form2 is already shown after start-up, so this sets a value that it already has.
    Form2->SetVisible(true);
    EXPECT_TRUE(Form2->Visible());
    EXPECT_NE(QApplication::activeWindow(), Form2);
}

// The full stop has code 46. The letter r, the digit 3 (51) and the question mark (63) sort after
// it and get one; the hyphen (45) and the full stop itself do not, and an empty text has no last
// character to test.
TEST(ErrorReport, AddsAFullStopOnlyAfterCharactersSortingAfterIt) {
    EXPECT_EQ(errorReportText("Stream read error"), "Stream read error.");
    EXPECT_EQ(errorReportText("Done."), "Done.");
    EXPECT_EQ(errorReportText("Cannot create file /tmp/a-b"), "Cannot create file /tmp/a-b.");
    EXPECT_EQ(errorReportText("Why?"), "Why?.");
    EXPECT_EQ(errorReportText("JPEG error #53"), "JPEG error #53.");
    EXPECT_EQ(errorReportText("ends with -"), "ends with -");
    EXPECT_EQ(errorReportText(""), "");
}

TEST(ErrorReport, AGuardedHandlerReportsItsErrorAndTheProgramGoesOn) {
    QStringList seen;
    TApplication::instance().errorReporter = [&](const QString& t) { seen << t; };
    // Two entries in seen prove that guard returned after each throw. The second is a plain
    // std::bad_alloc, yet it must give the same text as the Error.
    TApplication::instance().guard([] { throw Error("Out of memory"); });
    TApplication::instance().guard([] { throw std::bad_alloc(); });
    // The reporter refers to the local list seen, while the application object outlives this test.
    TApplication::instance().errorReporter = nullptr;
    EXPECT_EQ(seen, QStringList({"Out of memory.", "Out of memory."}));
}

TEST_F(WindowSetTest, TheSplashHidesAtItsFirstTickAndTheTimerKeepsTicking) {
    ASSERT_TRUE(Form6->Visible());
    ASSERT_TRUE(Form6->Timer1->Enabled());
    EXPECT_EQ(Form6->Timer1->Interval(), 5000);
    EXPECT_FALSE(Form6->ShapedImage1->isVisible());
    EXPECT_FALSE(Form6->mask().isEmpty()) << "the shape is the window's mask";
    EXPECT_EQ(Form6->mask().boundingRect(), QRect(14, 28, 603, 36));

    // Replaces the 5000 ms checked above, so that the first tick comes after about 10 ms.
    Form6->Timer1->SetInterval(10);
    QSignalSpy ticks(Form6->Timer1, &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([] { return !Form6->Visible(); }, 5000));
    // Each wait needs a further timeout after it begins, so both ticks counted here come after the
    // splash has gone.
    ASSERT_TRUE(ticks.wait(1000));
    ASSERT_TRUE(ticks.wait(1000));
    EXPECT_FALSE(Form6->Visible());
    EXPECT_TRUE(Form6->Timer1->Enabled());
    EXPECT_TRUE(Form1->Visible());
}
