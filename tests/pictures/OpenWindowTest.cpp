// "OPEN NEW PICTURE" as the user meets it: the dialog, its preview, the
// messages, and what the SOURCE and RESULT windows show afterwards.
#include "ByteSink.h"
#include "CaughtSave.h"
#include "ModalDriver.h"
#include "SavePicture.h"
#include "TestSupport.h"
#include "WindowSetFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <unistd.h>
#include <vector>

namespace {

// Opens files through Form1's Button5 while a ModalDriver answers the dialogs, then checks the
// source picture in Form3, the result picture in Form2 and the messages. The click does not return
// until the dialogs are over, so a test gives the driver its steps first and looks at the outcome
// afterwards. Input files are made in a temporary folder, mostly as a checkerPicture turned into
// bytes by bmpBytes. Values that must stay unchanged are copied before the click.
Picture checkerPicture(int w, int h) {
    Picture p(w, h, 24);
    // Neighbouring pixels differ, and each colour has three different channels, so shifted pixels
    // or swapped channels show up in a comparison. Pixel (0, 0) gets (10, 90, 250) and pixel (1,
    // 0) gets (200, 30, 40).
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            p.setPixel(x, y, (x + y) % 2 ? colorValue(200, 30, 40) : colorValue(10, 90, 250));
    return p;
}

// Uses the program's own BMP writer and keeps the output in memory, so a test can write it to
// disk, cut it or compare it.
QByteArray bmpBytes(const Picture& p) {
    MemorySink sink;
    writePicture(p, FormatId::Bmp, sink);
    return sink.bytes();
}

// Counts the events of one type that reach the objects it filters.
class EventCounter : public QObject {
public:
    // The count stays in the caller's variable, which lets a test set it back to zero while the
    // filter is installed. That variable must outlive the filter's use.
    EventCounter(QEvent::Type type, int& count) : type_(type), count_(count) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == type_) ++count_;
        // False passes the event on; true would swallow it, and the watched widget would not be
        // painted.
        return false;
    }

private:
    QEvent::Type type_;
    int& count_;
};

class OpenWindowTest : public WindowSetTest {
protected:
    void SetUp() override {
        WindowSetTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Message boxes without a pressOk step end up in unexpected and fail the test here, so each
    // expected message needs its step on the driver before the call.
    void openThrough(ModalDriver& driver) {
        QTest::mouseClick(Form1->Button5, Qt::LeftButton);
        EXPECT_TRUE(driver.done());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
    }

    QTemporaryDir dir;
};

} // namespace

TEST_F(OpenWindowTest, ABitmapChosenInTheDialogBecomesTheSourcePicture) {
    const Picture picture = checkerPicture(40, 30);
    ASSERT_TRUE(writeAllBytes(path("small.bmp"), bmpBytes(picture)));
    const QImage resultBefore = Form2->Image1->picture().image();
    // Closed beforehand, so that the visibility check below can tell whether opening brings the
    // window back.
    Form3->close();

    ModalDriver driver;
    driver.typeFileName(path("small.bmp"));
    openThrough(driver);

    EXPECT_TRUE(driver.messages.isEmpty());
    // QImage equality also compares the pixel format, so the shown image is first brought to
    // RGB888.
    EXPECT_EQ(Form3->Image1->picture().image().convertToFormat(QImage::Format_RGB888),
              picture.image());
    EXPECT_EQ(Form3->Image1->size(), QSize(40, 30));
    EXPECT_FALSE(Form3->Visible()) << "opening does not show a closed SOURCE window";
    EXPECT_EQ(Form2->Image1->picture().image(), resultBefore);
    EXPECT_EQ(Form1->OpenPictureDialog1->FileName, path("small.bmp"));
}

TEST_F(OpenWindowTest, ATextFileNamedAsBothKindsGivesTwoMessagesAndChangesNothing) {
    ASSERT_TRUE(writeAllBytes(path("notes.jpg.bmp"), "just some notes\n"));
    const QImage sourceBefore = Form3->Image1->picture().image();

    ModalDriver driver;
    // One pressOk for each message: the name contains both .jpg and .bmp, and the JPEG attempt
    // reports before the bitmap one.
    driver.typeFileName(path("notes.jpg.bmp")).pressOk().pressOk();
    openThrough(driver);

    ASSERT_EQ(driver.messages.size(), 2);
    // The text after # is left open, so this check does not depend on the particular error number.
    EXPECT_TRUE(driver.messages[0].startsWith(
        "Please use valid pictures with valid filenames JPEG error #"));
    EXPECT_EQ(driver.messages[1],
              "Please use valid pictures with valid filenames Bitmap image is not valid");
    EXPECT_EQ(driver.icons[0], QMessageBox::NoIcon);
    EXPECT_EQ(driver.titles[0], "Velmora FIND EDGES V1");
    EXPECT_EQ(Form3->Image1->picture().image(), sourceBefore);
    EXPECT_TRUE(reports.isEmpty());
}

// A save killed while it wrote into the file left its old contents in a
// backup beside it: after the open, a message says where.
TEST_F(OpenWindowTest, ABackupOfAnInterruptedSaveIsShownAfterTheOpen) {
    const QByteArray old = bmpBytes(checkerPicture(40, 30));
    ASSERT_TRUE(writeAllBytes(path("drawing.bmp"), old));
    // Gives the file a second name. A new file renamed over drawing.bmp would part the two names,
    // while writing into the existing file keeps them together.
    ASSERT_EQ(::link(QFile::encodeName(path("drawing.bmp")).constData(),
                     QFile::encodeName(path("also.bmp")).constData()),
              0);
    {
        // The interrupted save carries a 30 x 40 picture against the old 40 x 30 one, so the
        // backup cannot match the old bytes by accident.
        CaughtSave save(QFile::encodeName(path("drawing.bmp")).toStdString(),
                        bmpBytes(checkerPicture(30, 40)), "overwrite");
        ASSERT_TRUE(save.stopped());
        // SIGKILL cannot be caught, so the saving process gets no chance to clean up after itself.
        save.end(SIGKILL);
    }
    // The backup is named by the resolved folder path, which differs from dir.path() when the
    // temporary folder lies behind a symbolic link. The drawing itself appears in the message
    // under the name that was typed.
    const QString backup =
        QFileInfo(dir.path()).canonicalFilePath() + "/.drawing.bmp.velmora-backup-1";
    ASSERT_EQ(readAllBytes(backup), old);

    ModalDriver driver;
    driver.typeFileName(path("drawing.bmp")).pressOk();
    openThrough(driver);
    EXPECT_EQ(driver.messages, QStringList{"An earlier save to " + path("drawing.bmp") +
                                           " was interrupted; its old contents are in " + backup});
}

TEST_F(OpenWindowTest, ANameOfNeitherKindGivesTheFormatMessage) {
    ModalDriver driver;
    // No such file is written first, so the message rests on the name alone: .Jpg in mixed case
    // counts as neither kind.
    driver.typeFileName(path("photo.Jpg")).pressOk();
    openThrough(driver);
    EXPECT_EQ(driver.messages, QStringList{"Please open a valid bitmap .BMP or .JPEG /JPG file"});
}

// What the dialog left queued when it closed (its folder's listing, for one)
// waits until SOURCE has painted the picture just read.
TEST_F(OpenWindowTest, TheNewSourceIsPaintedBeforeWhatTheDialogLeftQueued) {
    ASSERT_TRUE(writeAllBytes(path("first.bmp"), bmpBytes(checkerPicture(50, 40))));
    // A hidden widget gets no paint events, so the count would stay at zero.
    ASSERT_TRUE(Form3->isVisible());
    int paints = 0;
    EventCounter counter(QEvent::Paint, paints);
    Form3->Image1->installEventFilter(&counter);
    QObject queue;
    // -1 means that the queued call has not run yet, while 0 means that it ran before any paint.
    int paintsBeforeQueued = -1;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path("first.bmp"));
        // When the dialog finishes, the count starts again, so paints made while it was open do
        // not matter. The call queued here stands for the dialog's leftover work and notes how
        // many paints came before it.
        QObject::connect(qobject_cast<QDialog*>(w), &QDialog::finished, &queue, [&] {
            paints = 0;
            QMetaObject::invokeMethod(
                &queue, [&] { paintsBeforeQueued = paints; }, Qt::QueuedConnection);
        });
        // Queued, so that this step returns before the dialog begins to close.
        QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
    });
    openThrough(driver);
    // The queued call may still be waiting when the click returns, so events are run until it has
    // stored its count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return paintsBeforeQueued >= 0; }));
    EXPECT_EQ(Form3->Image1->picture().width(), 50);
    EXPECT_GT(paintsBeforeQueued, 0) << "SOURCE waited for what the dialog left";
}

TEST_F(OpenWindowTest, CancellingChangesNothingAndShowsNothing) {
    const QImage sourceBefore = Form3->Image1->picture().image();
    ModalDriver driver;
    driver.cancel();
    openThrough(driver);
    EXPECT_TRUE(driver.messages.isEmpty());
    EXPECT_EQ(Form3->Image1->picture().image(), sourceBefore);
}

TEST_F(OpenWindowTest, TheDialogOffersTheFourFiltersAndKeepsTheLastChoice) {
    ASSERT_TRUE(writeAllBytes(path("a.bmp"), bmpBytes(checkerPicture(3, 3))));
    QStringList filters;
    QString selected;
    bool previewPane = false;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        // The offered filters and the first selection are read before this step changes them.
        filters = dialog->nameFilters();
        selected = dialog->selectedNameFilter();
        previewPane = dialog->findChild<QLabel*>("PicturePreview") != nullptr;
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // AnyFile also accepts a name that does not exist, which leaves the judgement of the name
        // to the program.
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
        // With no default suffix the dialog adds nothing to a name typed without an extension.
        EXPECT_TRUE(dialog->defaultSuffix().isEmpty());
        EXPECT_EQ(dialog->windowTitle(), "Open");
        dialog->selectNameFilter(filters.value(3));
        dialog->findChild<QLineEdit*>("fileNameEdit")->setText(path("a.bmp"));
        QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
    });
    QString secondName;
    QString secondFilter;
    driver.then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        secondName = dialog->selectedFiles().value(0);
        secondFilter = dialog->selectedNameFilter();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    // The first open is clicked directly because the driver still has its second step left, and
    // openThrough expects it to be done.
    QTest::mouseClick(Form1->Button5, Qt::LeftButton);
    openThrough(driver);

    EXPECT_EQ(filters, QStringList({"All (*.jpg *.jpeg *.bmp)", "JPEG Image File (*.jpg)",
                                    "JPEG Image File (*.jpeg)", "Bitmaps (*.bmp)"}));
    EXPECT_EQ(selected, filters.value(0));
    EXPECT_TRUE(previewPane);
    EXPECT_EQ(secondName, path("a.bmp"));
    EXPECT_EQ(secondFilter, "Bitmaps (*.bmp)");
    // FilterIndex counts from one, so the choice of filters.value(3), the fourth entry, is 4.
    EXPECT_EQ(Form1->OpenPictureDialog1->FilterIndex, 4);
}

TEST_F(OpenWindowTest, ThePreviewShowsThePictureUnderTheCursorWithItsSize) {
    ASSERT_TRUE(writeAllBytes(path("look.bmp"), bmpBytes(checkerPicture(64, 48))));
    QString facts;
    bool hasPixmap = false;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        ASSERT_NE(dialog, nullptr);
        auto* preview = dialog->findChild<QLabel*>("PicturePreview");
        ASSERT_NE(preview, nullptr);
        // Emits the signal that the dialog sends when its cursor moves to another file. The
        // tooltip is read straight afterwards, so the preview must be updated within the signal.
        emit dialog->currentChanged(path("look.bmp"));
        facts = preview->toolTip();
        hasPixmap = !preview->pixmap().isNull();
        QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
    });
    openThrough(driver);
    EXPECT_EQ(facts, "64 x 48, 24 bits per pixel");
    EXPECT_TRUE(hasPixmap);
}

TEST_F(OpenWindowTest, AnEmptyBitmapEmptiesTheSourceButKeepsTheControlsSize) {
    // A file of zero bytes counts as an empty picture and not as an error, so no message is
    // expected.
    ASSERT_TRUE(writeAllBytes(path("blank.bmp"), QByteArray()));
    ModalDriver driver;
    driver.typeFileName(path("blank.bmp"));
    openThrough(driver);
    EXPECT_TRUE(driver.messages.isEmpty());
    EXPECT_TRUE(Form3->Image1->picture().isEmpty());
    // An opened picture with pixels resizes the control, as 40 x 30 does in the first test; an
    // empty one leaves it at 321 x 419.
    EXPECT_EQ(Form3->Image1->size(), QSize(321, 419));
    // The pass over an empty source gives an empty result, and no error.
    QTest::mouseClick(Form1->Button1, Qt::LeftButton);
    EXPECT_TRUE(Form2->Image1->picture().isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}

// The fuzzers' inputs, whole and cut short, opened through the dialog as the
// user would: a failed open leaves the SOURCE picture exactly as it was, and
// no open ever touches the RESULT picture.
TEST_F(OpenWindowTest, HostileFilesLeaveTheWindowsAsTheyWereWhenTheOpenFails) {
    struct Sample {
        QString name;
        QByteArray bytes;
    };
    std::vector<Sample> samples;
    for (const QString& kind : {QStringLiteral("bmp"), QStringLiteral("jpeg")}) {
        const QDir corpus(sourcePath(QStringLiteral("fuzz/corpus/") + kind));
        const QStringList files = corpus.entryList(QDir::Files, QDir::Name);
        // An empty folder would otherwise add no samples, and the loop below would have less to
        // check without anyone noticing.
        ASSERT_FALSE(files.isEmpty()) << "no corpus in " << corpus.path().toStdString();
        const QString openAs =
            kind == QLatin1String("bmp") ? QStringLiteral("x.bmp") : QStringLiteral("x.jpg");
        for (const QString& file : files) {
            QFile in(corpus.filePath(file));
            ASSERT_TRUE(in.open(QIODevice::ReadOnly));
            const QByteArray bytes = in.readAll();
            samples.push_back({openAs, bytes});
            // The half is rounded down: 101 bytes become 50, and a single byte becomes an empty
            // file.
            samples.push_back({openAs, bytes.left(bytes.size() / 2)});
        }
    }

    int failed = 0;
    for (const Sample& sample : samples) {
        SCOPED_TRACE(::testing::Message()
                     << sample.name.toStdString() << ", " << sample.bytes.size() << " bytes");
        ASSERT_TRUE(writeAllBytes(path(sample.name), sample.bytes));
        // Taken anew for each sample, because one that opens well becomes the source picture for
        // the next. The copy also allows the pixel-sharing check below.
        const Picture sourceBefore = Form3->Image1->picture();
        const QSize controlBefore = Form3->Image1->size();
        const QImage resultBefore = Form2->Image1->picture().image();

        // Whatever messages come are noted and closed.
        ModalDriver driver;
        // No pressOk is scripted, so a message box lands in unexpected, which serves below as the
        // sign that the open failed. For that reason the test does not go through openThrough.
        driver.typeFileName(path(sample.name));
        QTest::mouseClick(Form1->Button5, Qt::LeftButton);
        ASSERT_TRUE(driver.done());

        EXPECT_EQ(Form2->Image1->picture().image(), resultBefore);
        if (!driver.unexpected.isEmpty()) {
            ++failed;
            const Picture& source = Form3->Image1->picture();
            // Shared pixels show that the picture was left in place and not rebuilt with equal
            // contents. An empty source is accepted without sharing.
            EXPECT_TRUE(source.sharesPixelsWith(sourceBefore) || source.isEmpty());
            EXPECT_EQ(source.image(), sourceBefore.image());
            EXPECT_EQ(source.bitsPerPixel(), sourceBefore.bitsPerPixel());
            EXPECT_EQ(Form3->Image1->size(), controlBefore);
        }
        EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
    }
    // Makes sure that the checks for a failed open ran at least once.
    EXPECT_GT(failed, 0) << "the cut-short files should fail to open";
}
