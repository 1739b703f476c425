// Saving the result picture to files: the file written, replacing a file
// only once the new one is complete, and the refusals that leave a file as
// it was.
//
// Tests may run as root, who may write any file whatever its permission
// bits. The saves treat a file or folder without any write bit as
// read-only for everyone, so these tests hold for root and other users
// alike.
#include "SavePicture.h"

#include "AtomicFileWrite.h"
#include "BmpWriter.h"
#include "CaseNames.h"
#include "PictureBytes.h"
#include "TestPictures.h"
#include "TestSinks.h"
#include "TestSupport.h"
#include "Thrown.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <new>

using namespace test_pictures;

namespace {

// The permission bits of the file itself (owner, group, others), without
// Qt's "user" bits, which say what the running user may do.
QFile::Permissions modeOf(const QString& path) {
    // A file of mode 0600 may report ReadUser and WriteUser beside the owner's bits; the mask
    // leaves ReadOwner and WriteOwner, which can be compared with what setPermissions was given.
    constexpr QFile::Permissions userBits = QFile::ReadUser | QFile::WriteUser | QFile::ExeUser;
    return QFileInfo(path).permissions() & ~userBits;
}

QByteArray bmpBytes(const Picture& p) {
    return bmpBytesOf(p);
}

// Gives each test a folder of its own and one picture to save. Most tests end by comparing names()
// with the files they expect, which catches a temporary file left behind as well as a file that
// should not have been made. At 33 pixels a bitmap row is 99 bytes and one of padding, so the 17
// rows and the 54-byte header make 1754 bytes.
class SavePicture : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running without a folder.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    // Runs before dir is destroyed, which is when the folder is removed.
    void TearDown() override {
        // Give back write rights taken away by a test so the folder can go.
        QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The files come after the folder, because reaching them depends on the folder's own
        // rights.
        for (const QString& name : QDir(dir.path()).entryList(QDir::Files))
            QFile::setPermissions(dir.filePath(name), QFile::ReadOwner | QFile::WriteOwner);
    }

    QString path(const QString& name) const { return dir.filePath(name); }
    // Hidden entries are listed too, so a temporary file with a leading dot cannot go unseen.
    // Sorting by name lets the result be compared with a fixed list.
    QStringList names() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    }
    // Uses EXPECT_TRUE because the ASSERT macros need a function that returns void; a failed write
    // is reported, but the test goes on.
    QString existingFile(const QString& name, const QByteArray& bytes) const {
        const QString p = path(name);
        EXPECT_TRUE(writeAllBytes(p, bytes));
        return p;
    }
    QTemporaryDir dir;
    const Picture picture = makePicture(33, 17, 24, patternColor);
};

TEST_F(SavePicture, BmpSaveWritesTheBitmapWhateverTheName) {
    for (const QString name : {"result.bmp", "result.png", "result.jpg", "result"}) {
        saveResultAsBmp(picture, path(name));
        EXPECT_TRUE(readAllBytes(path(name)) == bmpBytes(picture)) << qPrintable(name);
    }
    // One file for each name and nothing beside them.
    EXPECT_EQ(names().size(), 4);
}

TEST_F(SavePicture, JpegSaveWritesTheJpegWhateverTheName) {
    for (const QString name : {"result.jpg", "result.jpeg", "result.bmp", "result"}) {
        saveResultAsJpeg(picture, path(name));
        EXPECT_TRUE(readAllBytes(path(name)) == jpegBytesOf(picture)) << qPrintable(name);
    }
    EXPECT_EQ(names().size(), 4);
}

// Both ways of syncing must give the same file, and each format must be able to replace what the
// other left.
TEST_F(SavePicture, ReplacesAnExistingFileWholly) {
    for (const FileSync sync : {FileSync::BeforeReplacing, FileSync::BySystem}) {
        // Far longer than the 1754 bytes of the new bitmap, so a save that wrote over the old
        // bytes without cutting the file would leave a tail of x.
        const QString target = existingFile("old.bmp", QByteArray(100000, 'x'));
        saveResultAsBmp(picture, target, sync);
        EXPECT_TRUE(readAllBytes(target) == bmpBytes(picture));
        saveResultAsJpeg(picture, target, sync);
        EXPECT_TRUE(readAllBytes(target) == jpegBytesOf(picture));
        EXPECT_EQ(names(), QStringList{"old.bmp"});
    }
}

TEST_F(SavePicture, NothingShowsInTheFolderWhileTheFileIsWritten) {
    // The new file has no name until it is complete, so a run stopped or
    // killed while writing it leaves nothing behind.
    const QString target = existingFile("result.bmp", "the old picture");
    // The folder is looked at from inside the callback, when the whole bitmap has been given to
    // the sink but writeFileAtomically has not yet put it in place. The old file must still be
    // readable under its name at that moment.
    writeFileAtomically(target, [&](ByteSink& file) {
        writePicture(picture, FormatId::Bmp, file);
        EXPECT_EQ(names(), QStringList{"result.bmp"});
        EXPECT_EQ(readAllBytes(target), "the old picture");
    });
    EXPECT_TRUE(readAllBytes(target) == bmpBytes(picture));
    EXPECT_EQ(names(), QStringList{"result.bmp"});
}

// The mode is compared with that of a plain file made in the same run, so the test holds under any
// umask: with 022 both get 0644.
TEST_F(SavePicture, NewFileGetsThePermissionsAnyNewFileGets) {
    // QFile creates files as every program does: read and write for all,
    // less the umask.
    QFile plain(path("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    saveResultAsBmp(picture, path("new.bmp"));
    EXPECT_EQ(modeOf(path("new.bmp")), modeOf(path("plain")));
}

// The writers give no bytes for such a picture, but the save must still make the file, and must
// empty one that held something.
TEST_F(SavePicture, PictureWithoutPixelsGivesAnEmptyFileInEitherFormat) {
    const Picture empty(0, 0, 24);
    saveResultAsBmp(empty, path("new.bmp"));
    saveResultAsJpeg(empty, path("new.jpg"));
    const QString old = existingFile("old.bmp", "something");
    saveResultAsBmp(empty, old);
    for (const QString name : {"new.bmp", "new.jpg", "old.bmp"}) {
        ASSERT_TRUE(QFileInfo::exists(path(name))) << qPrintable(name);
        EXPECT_EQ(QFileInfo(path(name)).size(), 0) << qPrintable(name);
    }
    EXPECT_EQ(names().size(), 3);
}

TEST_F(SavePicture, SavingLeavesTheResultPictureAlone) {
    Picture result = picture;
    // Shares its pixels with result, so a save that made result take a copy of its own would show
    // even though the colours stayed equal.
    const Picture before = result;
    int notifications = 0;
    result.setOnChange([&] { ++notifications; });
    saveResultAsBmp(result, path("a.bmp"));
    saveResultAsJpeg(result, path("a.jpg"));
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(result.sharesPixelsWith(before)) << "the save made the pixels its own";
    EXPECT_EQ(result.width(), 33);
    EXPECT_EQ(result.height(), 17);
    EXPECT_EQ(result.bitsPerPixel(), 24);
}

// A write that fails part of the way through, as on a full disk, after N
// bytes have reached the temporary file.
class WriteFailingAfter : public SavePicture, public ::testing::WithParamInterface<int> {};

// The sink lets the given number of bytes through to the file and then throws. The exception has
// to pass out of writeFileAtomically with its message unchanged, and the target must keep its old
// bytes.
TEST_P(WriteFailingAfter, LeavesTheExistingFileAsItWasAndNoTemporary) {
    // A real bitmap, smaller than the new one, so a part of the new file could not be taken for
    // it.
    const QByteArray old = bmpBytes(makePicture(5, 5, 24, twoColors));
    const QString target = existingFile("result.bmp", old);
    const QString message = thrownMessage([&] {
        writeFileAtomically(target, [&](ByteSink& file) {
            RefusingSink sink(file, std::size_t(GetParam()));
            writePicture(picture, FormatId::Bmp, sink);
        });
    });
    EXPECT_EQ(message, "Stream write error");
    EXPECT_TRUE(readAllBytes(target) == old);
    EXPECT_EQ(names(), QStringList{"result.bmp"});
}

// With no old file to keep, the name must not appear at all, not even as an empty file.
TEST_P(WriteFailingAfter, CreatesNoFileWhenThereWasNone) {
    const QString target = path("result.bmp");
    const QString message = thrownMessage([&] {
        writeFileAtomically(target, [&](ByteSink& file) {
            RefusingSink sink(file, std::size_t(GetParam()));
            writePicture(picture, FormatId::Bmp, sink);
        });
    });
    EXPECT_EQ(message, "Stream write error");
    // Holds for the limit of 0 as well, where the failure comes before any byte is in the file.
    EXPECT_EQ(names(), QStringList{});
}

// 0: nothing written; 10: within the header; 54: the header alone; 1000:
// part of the rows; one byte short of the whole file.
INSTANTIATE_TEST_SUITE_P(Bytes, WriteFailingAfter,
                         ::testing::Values(0, 10, 54, 1000, int(bmp24FileSize(33, 17)) - 1),
                         [](const auto& info) { return "After" + std::to_string(info.param); });

// Here the failure comes from the encoder, not from the file, and must leave the target alone just
// the same.
TEST_F(SavePicture, JpegErrorLeavesTheExistingFileAsItWas) {
    const QString target = existingFile("result.jpg", "the old picture");
    // One pixel wider than the 65500 that libjpeg accepts.
    const Picture tooWide(65501, 1, 24);
    // The first 12 characters are the fixed part of the message; the error number after them is
    // left open.
    EXPECT_EQ(thrownMessage([&] { saveResultAsJpeg(tooWide, target); }).left(12), "JPEG error #");
    EXPECT_EQ(readAllBytes(target), "the old picture");
    EXPECT_EQ(names(), QStringList{"result.jpg"});
}

// An exception that is not one of the program's own errors must also drop the new file, and comes
// out as a readable message.
TEST_F(SavePicture, RunningOutOfMemoryIsReportedAndChangesNothing) {
    const QString target = existingFile("result.bmp", "the old picture");
    EXPECT_EQ(thrownMessage([&] {
                  writeFileAtomically(target, [](ByteSink& file) {
                      // Some bytes go in first, so the failure meets a file already begun.
                      file.write("abc", 3);
                      throw std::bad_alloc();
                  });
              }),
              "Out of memory");
    EXPECT_EQ(readAllBytes(target), "the old picture");
    EXPECT_EQ(names(), QStringList{"result.bmp"});
}

// Replacing a file by renaming needs write rights on the folder alone, so the file's own bits
// would not stop it. The save has to look at them itself, and refuse before it changes the bytes
// or the mode.
TEST_F(SavePicture, ReadOnlyFileIsRefusedAndLeftAsItWas) {
    const QString target = existingFile("result.bmp", "the old picture");
    const QFile::Permissions readOnly = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    ASSERT_TRUE(QFile::setPermissions(target, readOnly));
    EXPECT_EQ(thrownMessage([&] { saveResultAsBmp(picture, target); }),
              "Cannot create file " + target);
    EXPECT_EQ(thrownMessage([&] { saveResultAsJpeg(picture, target); }),
              "Cannot create file " + target);
    EXPECT_EQ(readAllBytes(target), "the old picture");
    EXPECT_EQ(modeOf(target), readOnly);
    EXPECT_EQ(names(), QStringList{"result.bmp"});
}

// A save does not create folders: the refusal names the full target, and the folder stays empty.
TEST_F(SavePicture, MissingFolderIsRefused) {
    const QString target = path("no such folder/result.bmp");
    EXPECT_EQ(thrownMessage([&] { saveResultAsBmp(picture, target); }),
              "Cannot create file " + target);
    EXPECT_EQ(thrownMessage([&] { saveResultAsJpeg(picture, target); }),
              "Cannot create file " + target);
    EXPECT_EQ(names(), QStringList{});
}

// The reverse of the read-only file: existing.bmp may itself be written, but its folder may not,
// and a replacement needs a new entry there. A new name and an existing one are refused alike.
TEST_F(SavePicture, FolderWithoutWriteRightIsRefused) {
    const QString existing = existingFile("existing.bmp", "the old picture");
    // Reading and entering stay allowed, so the checks below can still list the folder and read
    // the file. TearDown gives the write right back.
    ASSERT_TRUE(QFile::setPermissions(dir.path(), QFile::ReadOwner | QFile::ExeOwner |
                                                      QFile::ReadGroup | QFile::ExeGroup));
    for (const QString& target : {path("new.bmp"), existing})
        EXPECT_EQ(thrownMessage([&] { saveResultAsBmp(picture, target); }),
                  "Cannot create file " + target);
    EXPECT_EQ(readAllBytes(existing), "the old picture");
    EXPECT_EQ(names(), QStringList{"existing.bmp"});
}

// The folder must still be there afterwards, not replaced by a file of the same name.
TEST_F(SavePicture, FolderOfThatNameIsRefused) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("result.bmp"));
    EXPECT_EQ(thrownMessage([&] { saveResultAsBmp(picture, path("result.bmp")); }),
              "Cannot create file " + path("result.bmp"));
    EXPECT_TRUE(QFileInfo(path("result.bmp")).isDir());
}

// The message ends after its space, as there is no name to put there.
TEST_F(SavePicture, EmptyNameIsRefused) {
    EXPECT_EQ(thrownMessage([&] { saveResultAsBmp(picture, QString()); }), "Cannot create file ");
}

// The mode a file is given before it is replaced, and must have again afterwards.
struct PermissionCase : NamedCase<PermissionCase> {
    QFile::Permissions permissions;
};

// Takes the parameter through WithParamInterface because SavePicture is already a ::testing::Test;
// TestWithParam would bring in that base a second time.
class ReplacedFile : public SavePicture, public ::testing::WithParamInterface<PermissionCase> {};

// The file that takes the old one's place is a new one, so its mode has to be carried over;
// otherwise it would get what the umask leaves.
TEST_P(ReplacedFile, KeepsItsPermissions) {
    const QString target = existingFile("result.bmp", "old");
    ASSERT_TRUE(QFile::setPermissions(target, GetParam().permissions));
    saveResultAsBmp(picture, target);
    EXPECT_TRUE(readAllBytes(target) == bmpBytes(picture));
    EXPECT_EQ(modeOf(target), GetParam().permissions);
    // This save replaces the file the first one made, so the mode must last through two
    // replacements.
    saveResultAsJpeg(picture, target);
    EXPECT_EQ(modeOf(target), GetParam().permissions);
}

// The owner may write in all of these modes, since a file without any write bit is refused instead
// of replaced.
INSTANTIATE_TEST_SUITE_P(
    Modes, ReplacedFile,
    ::testing::Values(
        // Wider than a new file gets under the usual umask.
        PermissionCase{"EveryoneWrites", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                             QFile::WriteGroup | QFile::ReadOther |
                                             QFile::WriteOther},
        PermissionCase{"OwnerOnly", QFile::ReadOwner | QFile::WriteOwner},
        PermissionCase{"OwnerWritesGroupReads",
                       QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup}),
    caseName);

// Renaming the new file onto the link's own name would turn the link into a plain file and leave
// real.bmp old. The save must find the real file first and replace that one.
TEST_F(SavePicture, SymbolicLinkIsFollowedToTheRealFile) {
    const QString real = existingFile("real.bmp", "old");
    ASSERT_TRUE(QFile::link(real, path("link.bmp")));
    saveResultAsBmp(picture, path("link.bmp"));
    // The link is still a link, and the new bytes are in the file it points to.
    EXPECT_TRUE(QFileInfo(path("link.bmp")).isSymLink());
    EXPECT_TRUE(readAllBytes(real) == bmpBytes(picture));
    EXPECT_EQ(names(), (QStringList{"link.bmp", "real.bmp"}));
}

} // namespace
