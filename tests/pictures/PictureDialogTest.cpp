// The picture dialogs themselves, met through the program's buttons: their
// captions, the question before a save replaces a file, and that nothing of
// a dialog stays on the screen once it has closed.
#include "CaseNames.h"
#include "ModalDriver.h"
#include "TestSupport.h"
#include "WindowSetFixture.h"

#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QWindow>
#include <memory>

namespace {

// Each test works in a folder of its own and presses buttons whose modal
// windows a ModalDriver answers.
class PictureDialogTest : public WindowSetTest {
protected:
    QString path(const QString& name) const { return dir.filePath(name); }
    // The click returns only after the modal windows it opened have closed, so the driver must
    // hold its answers beforehand. The closing checks expect a finished driver, which is why a
    // test with several clicks sends only the last one through here.
    void press(TButton* button, ModalDriver& driver) {
        ASSERT_TRUE(dir.isValid());
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(driver.done());
        EXPECT_TRUE(driver.unexpected.isEmpty()) << driver.unexpected.join('\n').toStdString();
    }

    QTemporaryDir dir;
};

// Top-level widgets on the screen that are none of the program's windows.
QStringList strayWindows() {
    const QList<QWidget*> own = {Form1, Form2, Form3, Form4, Form5, Form6};
    QStringList stray;
    // Hidden top-level widgets do not count. The rest are listed as class and object name, so a
    // failed comparison tells which window stayed.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !own.contains(w))
            stray << QStringLiteral("%1 (%2)").arg(w->metaObject()->className(), w->objectName());
    return stray;
}

enum class SaveButton { Bmp, Jpeg };

TButton* buttonFor(SaveButton which) {
    return which == SaveButton::Bmp ? Form1->Button3 : Form1->Button6;
}

} // namespace

TEST_F(PictureDialogTest, DialogsWithoutATitleShowThePlatformsCaptions) {
    ModalDriver driver;
    // One answer for each of the three clicks below, used in the order of the clicks.
    driver.cancel().cancel().cancel();
    QTest::mouseClick(Form1->Button5, Qt::LeftButton);
    QTest::mouseClick(Form1->Button3, Qt::LeftButton);
    press(Form1->Button6, driver);
    EXPECT_EQ(driver.captions, (QStringList{"Open", "Save As", "Save As"}));
}

TEST_F(PictureDialogTest, AGivenTitleIsShownAndItsRemovalBringsBackTheDefault) {
    ModalDriver driver;
    driver.cancel().cancel();
    Form1->OpenPictureDialog1->Title = QStringLiteral("Pick a picture");
    QTest::mouseClick(Form1->Button5, Qt::LeftButton);
    // The same dialog object serves both clicks, so an empty title on the second must give "Open"
    // and not the earlier text.
    Form1->OpenPictureDialog1->Title.clear();
    press(Form1->Button5, driver);
    EXPECT_EQ(driver.captions, (QStringList{"Pick a picture", "Open"}));
}

struct OverwriteCase : NamedCase<OverwriteCase> {
    SaveButton button;
    bool fileExists;
    // The answer to the question; NoButton where no question may come.
    QMessageBox::StandardButton answer;
};

class SavingOverAFile : public PictureDialogTest,
                        public ::testing::WithParamInterface<OverwriteCase> {};

TEST_P(SavingOverAFile, AsksFirstAndWritesOnlyWhenTheUserSaysYes) {
    const OverwriteCase& c = GetParam();
    // The typed name already has its extension, so the file to be written is exactly the target.
    const QString fileName =
        c.button == SaveButton::Bmp ? QStringLiteral("picture.bmp") : QStringLiteral("picture.jpg");
    const QString target = path(fileName);
    // These bytes are no picture, so any write over them shows in the comparison after a No.
    const QByteArray before("a picture the user keeps\n");
    if (c.fileExists) {
        ASSERT_TRUE(writeAllBytes(target, before));
    }

    ModalDriver driver;
    driver.typeFileName(target);
    // The answer is queued only where a question is expected, as an unused one would leave the
    // driver unfinished.
    if (c.answer != QMessageBox::NoButton) driver.press(c.answer);
    bool stillOpen = false;
    // After No the file dialog must come back. This extra step records that and then closes it, or
    // the click would not return.
    if (c.answer == QMessageBox::No)
        driver.then([&stillOpen](QWidget* w) {
            stillOpen = qobject_cast<QFileDialog*>(w) != nullptr && w->isVisible();
            // Queued, so the dialog closes from the event loop after this step has returned.
            QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection);
        });
    press(buttonFor(c.button), driver);

    if (c.answer != QMessageBox::NoButton) {
        ASSERT_EQ(driver.messages.size(), 1) << "no question before replacing " << c.name;
        EXPECT_TRUE(driver.messages[0].contains(fileName)) << driver.messages[0].toStdString();
        // Caption 0 is the file dialog's and caption 1 the question's. value() gives an empty
        // string when no second window came, where an index would run past the list.
        EXPECT_EQ(driver.captions.value(1), "Save As") << "the question's caption";
    } else {
        EXPECT_TRUE(driver.messages.isEmpty()) << driver.messages.join('\n').toStdString();
    }
    const QByteArray after = readAllBytes(target);
    if (c.answer == QMessageBox::No) {
        EXPECT_TRUE(stillOpen) << "the dialog closed on No";
        EXPECT_EQ(after, before);
    } else if (c.button == SaveButton::Bmp) {
        EXPECT_EQ(after, readAllBytes(sourcePath("resources/pictures/result.bmp")));
    } else {
        // JPEG is lossy and its bytes depend on the encoder, so only a successful decode and the
        // picture's size are compared.
        EXPECT_EQ(QImage::fromData(after, "JPEG").size(), QSize(321, 419));
    }
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{fileName})
        << "no other file may be left in the folder";
    EXPECT_TRUE(reports.isEmpty()) << reports.join('\n').toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Saves, SavingOverAFile,
    ::testing::Values(OverwriteCase{"BmpNewName", SaveButton::Bmp, false, QMessageBox::NoButton},
                      OverwriteCase{"BmpReplaceYes", SaveButton::Bmp, true, QMessageBox::Yes},
                      OverwriteCase{"BmpReplaceNo", SaveButton::Bmp, true, QMessageBox::No},
                      OverwriteCase{"JpegNewName", SaveButton::Jpeg, false, QMessageBox::NoButton},
                      OverwriteCase{"JpegReplaceYes", SaveButton::Jpeg, true, QMessageBox::Yes},
                      OverwriteCase{"JpegReplaceNo", SaveButton::Jpeg, true, QMessageBox::No}),
    caseName);

TEST_F(PictureDialogTest, ACompletionListForAFolderReadAfterTheDialogClosedStaysAway) {
    const QByteArray bitmap = readAllBytes(sourcePath("resources/pictures/result.bmp"));
    // Both names begin with the text typed below, and no file is called just "edges", so a
    // completion list would have two entries to offer.
    ASSERT_TRUE(writeAllBytes(path("edges-one.bmp"), bitmap));
    ASSERT_TRUE(writeAllBytes(path("edges-two.bmp"), bitmap));

    // The spy can be made only when the dialog and its model exist, inside the step, yet it is
    // read after the dialog has closed. If an assertion stops the step before that, the pointer
    // stays null and the check after the click fails.
    std::unique_ptr<QSignalSpy> folderRead;
    ModalDriver driver;
    driver.then([&](QWidget* w) {
        auto* edit = w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(edit, nullptr);
        ASSERT_NE(edit->completer(), nullptr);
        auto* files = qobject_cast<QFileSystemModel*>(edit->completer()->model());
        ASSERT_NE(files, nullptr);
        // Set up before the typing, so that a folder read started by the typing is recorded.
        folderRead = std::make_unique<QSignalSpy>(files, &QFileSystemModel::directoryLoaded);
        // Typed and confirmed at once, as a quick user does: the dialog is
        // still reading the folder and has nothing to complete with yet.
        w->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(w));
        edit->setFocus();
        edit->clear();
        // Real key presses, because a completer follows edits by the user and not text set by the
        // program.
        QTest::keyClicks(edit, path("edges"));
        QTest::keyClick(edit, Qt::Key_Return);
        // The name box keeps Enter from its dialog here; the dialog takes the
        // name as its Open button would.
        if (w->isVisible()) QMetaObject::invokeMethod(w, "accept");
    });
    driver.pressOk();
    press(Form1->Button5, driver);
    // The dialog took the name as typed, not one of the two completions.
    ASSERT_EQ(Form1->OpenPictureDialog1->FileName, path("edges"));
    ASSERT_TRUE(folderRead);

    // Once the folder is read, the completer has names that begin with
    // what was typed.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        // The model may report other folders too, so every recorded signal is searched. Comparing
        // QDir objects ignores differences in spelling such as a trailing slash.
        for (const QList<QVariant>& arguments : *folderRead)
            if (QDir(arguments.value(0).toString()) == QDir(dir.path())) return true;
        return false;
    })) << "the dialog never read the folder";
    // Gives whatever the folder read has queued, a completion popup included, the chance to show
    // before the screen is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(strayWindows(), QStringList());
}

TEST_F(PictureDialogTest, DialogsAndMessageBoxesBelongToTheMainWindow) {
    EXPECT_EQ(Form1->windowIconText(), "Velmora FIND EDGES V1");
    QStringList owners;
    // Looks at both links to the owner, the widget's parent and the native window's transient
    // parent. A window with only one of them is noted as "other".
    const auto noteOwner = [&owners](QWidget* w) {
        const QWindow* transientParent =
            w->windowHandle() ? w->windowHandle()->transientParent() : nullptr;
        owners << QString::fromLatin1(
            w->parentWidget() == Form1 && transientParent == Form1->windowHandle() ? "main window"
                                                                                   : "other");
    };
    ModalDriver driver;
    // The first step meets the file dialog and the second the message box that follows, since no
    // file "notes" exists in the folder.
    driver.then([&](QWidget* w) {
        noteOwner(w);
        w->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path("notes"));
        QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
    });
    driver.then([&](QWidget* w) {
        noteOwner(w);
        QMetaObject::invokeMethod(w, "accept", Qt::QueuedConnection);
    });
    press(Form1->Button5, driver);
    EXPECT_EQ(owners, (QStringList{"main window", "main window"}));
}
