// The two save buttons as the user meets them: the dialogs set up at start,
// the names typed, the files written and the failures reported.
#include "ModalDriver.h"
#include "TestSupport.h"
#include "WindowSetFixture.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <sys/resource.h>

namespace {

class SaveWindowTest : public WindowSetTest {
protected:
    // The base class sets up first. A failed assertion here keeps the test body from running.
    void SetUp() override {
        WindowSetTest::SetUp();
        ASSERT_TRUE(dir.isValid());
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Queue every answer before calling: the click comes back only when its dialogs are done, and
    // the driver is then expected to have nothing left.
    void save(TButton* button, ModalDriver& driver) {
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(driver.done());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
    }

    QTemporaryDir dir;
};

} // namespace

// Nothing is clicked here, so the values are those the fixture's windows start with. A filter is a
// row of label and pattern pairs divided by bars; the JPEG one has three pairs.
TEST_F(SaveWindowTest, TheResultWindowsCreationSetsUpBothSaveDialogs) {
    EXPECT_EQ(Form1->SavePictureDialog1->DefaultExt, "bmp");
    EXPECT_EQ(Form1->SavePictureDialog1->Filter, "Bitmaps (*.bmp)|*.bmp");
    EXPECT_EQ(Form1->SavePictureDialog2->DefaultExt, "jpg");
    EXPECT_EQ(Form1->SavePictureDialog2->Filter,
              "All (*.jpg;*.jpeg)|*.jpg;*.jpeg|JPEG Image File (*.jpg)|*.jpg|"
              "JPEG Image File (*.jpeg)|*.jpeg");
}

TEST_F(SaveWindowTest, SavingBeforeAnyPassWritesTheStoredStartingPictureByteForByte) {
    ModalDriver driver;
    // Typed without an extension, so the dialog's "bmp" is added and the file is result.bmp.
    driver.typeFileName(path("result"));
    save(Form1->Button3, driver);
    const QByteArray written = readAllBytes(path("result.bmp"));
    // 321 pixels of 3 bytes make 963, padded to 964 a row; 964 * 419 rows + 54 header bytes =
    // 403970.
    EXPECT_EQ(written.size(), 403970);
    EXPECT_EQ(written, readAllBytes(sourcePath("resources/pictures/result.bmp")));
    EXPECT_TRUE(reports.isEmpty());
}

TEST_F(SaveWindowTest, TheJpegButtonAddsJpgAndWritesAJpegWhateverTheFilter) {
    const QImage before = Form2->Image1->picture().image();
    ModalDriver driver;
    driver.typeFileName(path("result"));
    save(Form1->Button6, driver);
    const QByteArray written = readAllBytes(path("result.jpg"));
    ASSERT_GT(written.size(), 2);
    // FF D8 opens every JPEG file. The length is given so that exactly two bytes are compared.
    EXPECT_EQ(written.left(2), QByteArray("\xFF\xD8", 2));
    EXPECT_EQ(QImage::fromData(written, "JPEG").size(), QSize(321, 419));
    // Encoding must leave the picture on show as it was.
    EXPECT_EQ(Form2->Image1->picture().image(), before);
}

TEST_F(SaveWindowTest, TheBmpButtonWritesABitmapUnderAnyName) {
    ModalDriver driver;
    // An extension the user typed is kept, even one of another format, and the content is still a
    // bitmap.
    driver.typeFileName(path("result.png"));
    save(Form1->Button3, driver);
    const QByteArray written = readAllBytes(path("result.png"));
    EXPECT_EQ(written.left(2), "BM");
    EXPECT_EQ(written.size(), 403970);
    EXPECT_FALSE(QFileInfo::exists(path("result.png.bmp")));
}

// Under a file-size limit (ulimit -f) the program lives on: the save fails
// as any write the system refuses does, and the old file stays.
TEST_F(SaveWindowTest, AFileSizeLimitFailsTheSaveAndLeavesTheFile) {
    const QString target = path("limited.bmp");
    ASSERT_TRUE(writeAllBytes(target, "keep me"));
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    rlimit lowered = before;
    // Below the 403970 bytes of the bitmap, so the write starts and then hits the limit. Going
    // past it also raises SIGXFSZ, whose default action ends the process.
    lowered.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    ModalDriver driver;
    driver.typeFileName(target).press(QMessageBox::Yes);
    // The limit holds for the whole process until it is restored on the next line, so no assertion
    // that returns early may come between.
    save(Form1->Button3, driver);
    ::setrlimit(RLIMIT_FSIZE, &before);
    EXPECT_EQ(reports, QStringList{QStringLiteral("Stream write error.")});
    // The user agreed to replace the file, yet a failed save must leave the old content whole.
    EXPECT_EQ(readAllBytes(target), "keep me");
}

TEST_F(SaveWindowTest, AReadOnlyTargetIsReportedAndLeftAsItWas) {
    const QString target = path("locked.bmp");
    ASSERT_TRUE(writeAllBytes(target, "keep me"));
    QFile::setPermissions(target, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    ModalDriver driver;
    driver.typeFileName(target).press(QMessageBox::Yes);
    save(Form1->Button3, driver);
    // Yes to the question does not override the file's permissions; the report names the full
    // path.
    EXPECT_EQ(reports, QStringList{QStringLiteral("Cannot create file %1.").arg(target)});
    EXPECT_EQ(readAllBytes(target), "keep me");
}

TEST_F(SaveWindowTest, CancellingWritesNothing) {
    ModalDriver driver;
    // One Cancel for each button. The first click goes round save() because the driver still holds
    // the second answer then.
    driver.cancel().cancel();
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    save(Form1->Button6, driver);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    EXPECT_TRUE(reports.isEmpty());
}
