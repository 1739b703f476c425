// What a save keeps of the file it replaces (owner, group, extended
// attributes, other hard links), the names its temporaries take, how they
// go away when the program is stopped by a signal, saves through symbolic
// links that point at nothing yet; saves of one file at once, and a save
// written into its file caught by a signal, a SIGKILL or a folder that
// lets no name go.
//
// Several tests need root (to give a file to another user, to mount) and
// skip otherwise; CI runs them as root. VFE_TEST_NO_TMPFILE=1 makes a save
// take a named temporary even where the file system has unnamed ones.
#include "AtomicFileWrite.h"
#include "CaseNames.h"
#include "CaughtSave.h"
#include "ChildProcess.h"
#include "Error.h"
#include "SaveBackup.h"
#include "TestSinks.h"
#include "TestSupport.h"
#include "Thrown.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <latch>
#include <linux/fs.h>
#include <optional>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <thread>
#include <unistd.h>

namespace {

// Saves take named temporaries while one of these lives.
class NamedTemporariesOnly {
public:
    NamedTemporariesOnly() { qputenv("VFE_TEST_NO_TMPFILE", "1"); }
    ~NamedTemporariesOnly() { qunsetenv("VFE_TEST_NO_TMPFILE"); }
};

struct stat statusOf(const QString& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &status), 0) << qPrintable(path);
    return status;
}

void writeBytes(const QByteArray& bytes, ByteSink& file) {
    file.write(bytes.constData(), std::size_t(bytes.size()));
}

class ReplacingSave : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString path(const QString& name) const { return dir.filePath(name); }
    std::string systemPath(const QString& name) const {
        return QFile::encodeName(path(name)).toStdString();
    }
    QStringList names() const {
        return QDir(dir.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot | QDir::System,
                       QDir::Name);
    }
    QString existingFile(const QString& name, const QByteArray& bytes) const {
        const QString p = path(name);
        EXPECT_TRUE(writeAllBytes(p, bytes));
        return p;
    }
    void save(const QString& target, const QByteArray& bytes) const {
        writeFileAtomically(target, [&](ByteSink& file) { writeBytes(bytes, file); });
    }
    QTemporaryDir dir;
    const QByteArray newBytes =
        QByteArray("the new picture, longer than the old one ").repeated(50);
};

TEST_F(ReplacingSave, ReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
    const QString target = existingFile("result.bmp", "old");
    ASSERT_EQ(::chown(QFile::encodeName(target).constData(), 12345, 12346), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(target).constData(), 0640), 0);
    save(target, newBytes);
    EXPECT_EQ(readAllBytes(target), newBytes);
    const struct stat status = statusOf(target);
    EXPECT_EQ(status.st_uid, 12345u);
    EXPECT_EQ(status.st_gid, 12346u);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(names(), QStringList{"result.bmp"});
}

// An access control list as the system keeps it: owner read and write,
// user 12345 read, group read, mask read and write, others nothing.
QByteArray accessControlList() {
    QByteArray bytes;
    const auto put = [&bytes](std::uint32_t value, int size) {
        for (int i = 0; i < size; ++i)
            bytes.append(char(value >> (8 * i)));
    };
    put(2, 4); // version
    const std::uint32_t entries[][3] = {
        {0x01, 6, 0xFFFFFFFF}, {0x02, 4, 12345},      {0x04, 4, 0xFFFFFFFF},
        {0x10, 6, 0xFFFFFFFF}, {0x20, 0, 0xFFFFFFFF},
    };
    for (const auto& entry : entries) {
        put(entry[0], 2);
        put(entry[1], 2);
        put(entry[2], 4);
    }
    return bytes;
}

struct AttributeCase : NamedCase<AttributeCase> {
    // The attribute's own name.
    const char* attribute;
    QByteArray value;
};

class KeptAttribute : public ReplacingSave, public ::testing::WithParamInterface<AttributeCase> {};

TEST_P(KeptAttribute, StaysWithTheReplacedFile) {
    const QString target = existingFile("result.bmp", "old");
    const std::string file = QFile::encodeName(target).toStdString();
    const AttributeCase& c = GetParam();
    if (::setxattr(file.c_str(), c.attribute, c.value.constData(), std::size_t(c.value.size()),
                   0) != 0)
        GTEST_SKIP() << c.attribute << " not taken here: " << std::strerror(errno);
    // As the system stores it, and the permissions it went with.
    QByteArray before(4096, '\0');
    const ssize_t stored =
        ::getxattr(file.c_str(), c.attribute, before.data(), std::size_t(before.size()));
    ASSERT_GE(stored, 0);
    before.resize(stored);
    const mode_t mode = statusOf(target).st_mode & 07777;

    save(target, newBytes);
    EXPECT_EQ(readAllBytes(target), newBytes);
    QByteArray after(4096, '\0');
    const ssize_t size =
        ::getxattr(file.c_str(), c.attribute, after.data(), std::size_t(after.size()));
    ASSERT_GE(size, 0) << c.attribute << " is gone: " << std::strerror(errno);
    after.resize(size);
    EXPECT_EQ(after, before);
    EXPECT_EQ(statusOf(target).st_mode & 07777, mode);
    EXPECT_EQ(names(), QStringList{"result.bmp"});
}

INSTANTIATE_TEST_SUITE_P(
    Attributes, KeptAttribute,
    ::testing::Values(AttributeCase{"UserNote", "user.note", "drawn on the 3rd"},
                      AttributeCase{"AccessControlList", "system.posix_acl_access",
                                    accessControlList()}),
    caseName);

// The file as another name for the same one would see it.
struct Linked {
    QString first, second;
    ino_t inode;
};

class FileWithOtherLinks : public ReplacingSave {
protected:
    Linked linkedFile(const QByteArray& bytes) const {
        const QString first = existingFile("result.bmp", bytes);
        const QString second = path("also.bmp");
        EXPECT_EQ(
            ::link(QFile::encodeName(first).constData(), QFile::encodeName(second).constData()), 0);
        return {first, second, statusOf(first).st_ino};
    }
    // Both names hold bytes and are still the one file, and nothing else
    // is in the folder.
    void expectOneFileHolding(const Linked& file, const QByteArray& bytes) const {
        EXPECT_EQ(readAllBytes(file.first), bytes);
        EXPECT_EQ(readAllBytes(file.second), bytes);
        EXPECT_EQ(statusOf(file.first).st_ino, file.inode);
        EXPECT_EQ(statusOf(file.second).st_ino, file.inode);
        EXPECT_EQ(statusOf(file.first).st_nlink, 2u);
        EXPECT_EQ(names(), (QStringList{"also.bmp", "result.bmp"}));
    }
};

TEST_F(FileWithOtherLinks, IsWrittenInPlace) {
    // Longer and shorter than the file's old contents: the file ends where
    // the new ones do.
    const QByteArray old(3000, 'o');
    for (const QByteArray& bytes : {newBytes, QByteArray("short"), QByteArray()}) {
        for (const bool named : {false, true}) {
            std::optional<NamedTemporariesOnly> switched;
            if (named) switched.emplace();
            const Linked file = linkedFile(old);
            save(file.first, bytes);
            expectOneFileHolding(file, bytes);
            QFile::remove(file.second);
        }
    }
}

TEST_F(FileWithOtherLinks, FailingWriteLeavesItAsItWas) {
    const QByteArray old(3000, 'o');
    const Linked file = linkedFile(old);
    for (const std::size_t limit : {std::size_t(0), std::size_t(10), std::size_t(2000)}) {
        const std::optional<Error> error = caughtError([&] {
            writeFileAtomically(file.first, [&](ByteSink& sink) {
                RefusingSink refusing(sink, limit);
                writeBytes(newBytes, refusing);
            });
        });
        ASSERT_TRUE(error.has_value()) << limit;
        EXPECT_EQ(error->utf8Message(), "Stream write error");
        expectOneFileHolding(file, old);
    }
}

// Lowers the largest file the process may write until it goes, and has
// the write past it fail (EFBIG) instead of ending the program.
class FileSizeLimit {
public:
    FileSizeLimit() {
        ::getrlimit(RLIMIT_FSIZE, &before_);
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
    }
    void lower(rlim_t bytes) {
        rlimit lowered = before_;
        lowered.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &lowered);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &before_);
        std::signal(SIGXFSZ, previous_);
    }

private:
    rlimit before_{};
    void (*previous_)(int) = SIG_DFL;
};

TEST_F(FileWithOtherLinks, FailureWhileOverwritingPutsTheOldContentsBack) {
    // The new contents get written whole beside the file; then no file may
    // grow past 4 KiB, so overwriting the file with them fails midway,
    // after the file has been changed.
    const QByteArray old(3000, 'o');
    const Linked file = linkedFile(old);
    std::optional<Error> error;
    {
        FileSizeLimit limit;
        error = caughtError([&] {
            writeFileAtomically(file.first, [&](ByteSink& sink) {
                writeBytes(QByteArray(20000, 'n'), sink);
                limit.lower(4096);
            });
        });
    }
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->utf8Message(), "Stream write error");
    EXPECT_EQ(error->reason(), Error::describe(EFBIG));
    expectOneFileHolding(file, old);
}

// Two saves of one file at once, each of a picture of its own: every round
// leaves the whole of one of the two, never rows of both, and both succeed.
// (Without the lock about a third of such rounds mix the two.)
TEST_F(FileWithOtherLinks, TwoSavesAtOnceLeaveOneWholePicture) {
    const QByteArray first(16 << 20, 'a'), second(16 << 20, 'b');
    const Linked file = linkedFile(QByteArray(16 << 20, 'o'));
    for (int round = 0; round < 20; ++round) {
        std::latch start(2);
        std::atomic<int> failures{0};
        const auto save = [&](const QByteArray& bytes) {
            start.arrive_and_wait();
            const std::optional<Error> error = caughtError([&] {
                writeFileAtomically(file.first, [&](ByteSink& sink) { writeBytes(bytes, sink); });
            });
            if (error) ++failures;
        };
        {
            std::jthread one(save, std::cref(first));
            std::jthread other(save, std::cref(second));
        }
        EXPECT_EQ(failures, 0);
        const QByteArray now = readAllBytes(file.first);
        ASSERT_TRUE(now == first || now == second)
            << "round " << round << ": " << now.count('a') << " bytes of one, " << now.count('b')
            << " of the other";
    }
    expectOneFileHolding(file, readAllBytes(file.first));
}

std::string realFolder(const QTemporaryDir& dir) {
    return QFile::encodeName(QFileInfo(dir.path()).canonicalFilePath()).toStdString();
}

bool signalIgnored(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

const char* const backupName = ".result.bmp.velmora-backup-1";

class SignalDuringTheOverwrite : public FileWithOtherLinks,
                                 public ::testing::WithParamInterface<int> {};

// SIGINT, SIGTERM or SIGHUP while the new contents are half written over
// the old: the save finishes the file, cleans up, and then the signal ends
// the program.
TEST_P(SignalDuringTheOverwrite, WaitsForTheWholeFile) {
    const int signal = GetParam();
    if (signalIgnored(signal)) GTEST_SKIP() << "the tests run with signal " << signal << " ignored";
    const QByteArray old(3000, 'o');
    for (const bool named : {false, true}) {
        const Linked file = linkedFile(old);
        CaughtSave save(systemPath("result.bmp"), newBytes, "overwrite", named);
        ASSERT_TRUE(save.stopped());
        EXPECT_NE(readAllBytes(file.first), old) << "not yet being overwritten";
        const int status = save.end(signal);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the save ran to its end, status " << status;
        EXPECT_EQ(WTERMSIG(status), signal);
        expectOneFileHolding(file, newBytes);
        QFile::remove(file.second);
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheOverwrite,
                         ::testing::Values(SIGTERM, SIGINT, SIGHUP), signalCaseName);

// A SIGKILL while the file is half overwritten leaves it mixed, with its
// old contents whole in the backup; the next open and the next save tell
// of it, and the save keeps it.
TEST_F(FileWithOtherLinks, KillDuringTheOverwriteLeavesAWholeBackupThatIsReported) {
    const QByteArray old(3000, 'o');
    const Linked file = linkedFile(old);
    {
        CaughtSave save(systemPath("result.bmp"), newBytes, "overwrite");
        ASSERT_TRUE(save.stopped());
        save.end(SIGKILL);
    }
    EXPECT_EQ(names(), (QStringList{backupName, "also.bmp", "result.bmp"}));
    EXPECT_EQ(readAllBytes(path(backupName)), old);
    const QByteArray mixed = readAllBytes(file.first);
    EXPECT_NE(mixed, old);
    EXPECT_NE(mixed, newBytes);
    const std::string backup = realFolder(dir) + '/' + backupName;
    EXPECT_EQ(interruptedSaveBackups(systemPath("result.bmp")), std::vector<std::string>{backup});

    std::vector<std::string> told;
    writeFileAtomically(
        file.first, [](ByteSink& sink) { writeBytes("later", sink); }, FileSync::BeforeReplacing,
        [&](const std::string& found) { told.push_back(found); });
    EXPECT_EQ(told, std::vector<std::string>{backup});
    EXPECT_EQ(readAllBytes(file.first), "later");
    EXPECT_EQ(readAllBytes(path(backupName)), old);
    EXPECT_EQ(names(), (QStringList{backupName, "also.bmp", "result.bmp"}));
}

// A SIGKILL after the file got all its new contents leaves a spare
// backup: nobody is told of it, and the next save removes it.
TEST_F(FileWithOtherLinks, ASpareBackupIsRemovedByTheNextSave) {
    const Linked file = linkedFile(QByteArray(3000, 'o'));
    {
        CaughtSave save(systemPath("result.bmp"), newBytes, "overwritten");
        ASSERT_TRUE(save.stopped());
        save.end(SIGKILL);
    }
    EXPECT_EQ(names(), (QStringList{backupName, "also.bmp", "result.bmp"}));
    EXPECT_EQ(readAllBytes(file.first), newBytes);
    EXPECT_TRUE(interruptedSaveBackups(systemPath("result.bmp")).empty());

    bool told = false;
    writeFileAtomically(
        file.first, [](ByteSink& sink) { writeBytes("later", sink); }, FileSync::BeforeReplacing,
        [&](const std::string&) { told = true; });
    EXPECT_FALSE(told);
    expectOneFileHolding(file, "later");
}

// A SIGKILL while the backup is half written: no file carries a backup's
// name, and the file is as it was.
TEST_F(FileWithOtherLinks, ABackupCutShortCarriesNoBackupName) {
    const QByteArray old(3000, 'o');
    for (const bool named : {false, true}) {
        const Linked file = linkedFile(old);
        {
            CaughtSave save(systemPath("result.bmp"), newBytes, "backup", named);
            ASSERT_TRUE(save.stopped());
            save.end(SIGKILL);
        }
        EXPECT_EQ(readAllBytes(file.first), old);
        QStringList left = names();
        // Named temporaries stay after a SIGKILL, as they always did.
        for (const QString& name : left) {
            EXPECT_FALSE(name.contains("backup")) << name.toStdString();
            if (name.startsWith('.')) QFile::remove(path(name));
        }
        if (!named) {
            EXPECT_EQ(left, (QStringList{"also.bmp", "result.bmp"}));
        }
        QFile::remove(file.second);
    }
}

// The owner cannot be kept when a user saves over another's file that
// they may write: the file is written in place and stays the other's.
TEST_F(ReplacingSave, FileOfAnotherUserIsWrittenInPlace) {
    if (::geteuid() != 0) GTEST_SKIP() << "making a file of another user needs root";
    constexpr uid_t nobody = 65534;
    const QString target = existingFile("result.bmp", "old");
    const std::string file = QFile::encodeName(target).toStdString();
    ASSERT_EQ(::chown(file.c_str(), 12345, 12346), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0666), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0777), 0);
    const ino_t inode = statusOf(target).st_ino;

    const int outcome = test_support::exitStatusInChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0)
            return 3;
        if (::access(file.c_str(), W_OK) != 0) return 2;
        return caughtError([&] { save(target, newBytes); }) ? 1 : 0;
    });
    if (outcome == 2) GTEST_SKIP() << "the test folder is out of reach for nobody";
    ASSERT_EQ(outcome, 0) << "the save failed";
    EXPECT_EQ(readAllBytes(target), newBytes);
    const struct stat after = statusOf(target);
    EXPECT_EQ(after.st_uid, 12345u);
    EXPECT_EQ(after.st_gid, 12346u);
    EXPECT_EQ(after.st_ino, inode);
    EXPECT_EQ(names(), QStringList{"result.bmp"});
}

// The append-only attribute (chattr +a) on a folder while this lives:
// names may be added to it, none taken away.
class AppendOnlyFolder {
public:
    explicit AppendOnlyFolder(const QString& path)
        : handle_(::open(QFile::encodeName(path).constData(), O_RDONLY | O_DIRECTORY)) {
        int flags = 0;
        if (handle_ < 0 || ::ioctl(handle_, FS_IOC_GETFLAGS, &flags) != 0) {
            why_ = std::strerror(errno);
            return;
        }
        flags |= FS_APPEND_FL;
        if (::ioctl(handle_, FS_IOC_SETFLAGS, &flags) != 0) {
            why_ = std::strerror(errno);
            return;
        }
        set_ = true;
    }
    ~AppendOnlyFolder() {
        int flags = 0;
        if (set_ && ::ioctl(handle_, FS_IOC_GETFLAGS, &flags) == 0) {
            flags &= ~FS_APPEND_FL;
            ::ioctl(handle_, FS_IOC_SETFLAGS, &flags);
        }
        if (handle_ >= 0) ::close(handle_);
    }
    AppendOnlyFolder(const AppendOnlyFolder&) = delete;
    AppendOnlyFolder& operator=(const AppendOnlyFolder&) = delete;

    bool set() const { return set_; }
    const std::string& why() const { return why_; }

private:
    int handle_;
    bool set_ = false;
    std::string why_;
};

// A new name saves there, without a temporary name that could never go;
// replacing a file, whether it would be renamed over or written into, is
// refused with the system's reason, and nothing is left.
TEST_F(ReplacingSave, AnAppendOnlyFolderTakesANewFileAndRefusesAReplacement) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("kept"));
    const QString plain = existingFile("kept/plain.bmp", "old");
    const QString linked = existingFile("kept/linked.bmp", "old");
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(path("kept/also.bmp")).constData()),
              0);
    const AppendOnlyFolder folder(path("kept"));
    if (!folder.set()) GTEST_SKIP() << "no append-only folders here: " << folder.why();
    const auto inFolder = [&] {
        return QDir(path("kept")).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    };

    save(path("kept/new.bmp"), newBytes);
    EXPECT_EQ(readAllBytes(path("kept/new.bmp")), newBytes);
    for (const bool named : {false, true}) {
        std::optional<NamedTemporariesOnly> switched;
        if (named) switched.emplace();
        QStringList refused = {plain, linked};
        // A named temporary could never be taken away again.
        if (named) refused << path("kept/other.bmp");
        for (const QString& target : refused) {
            const std::optional<Error> error = caughtError([&] { save(target, newBytes); });
            ASSERT_TRUE(error.has_value()) << target.toStdString();
            EXPECT_EQ(error->message(), "Cannot create file " + target);
            EXPECT_EQ(error->reason(), Error::describe(EPERM));
        }
    }
    EXPECT_EQ(readAllBytes(plain), "old");
    EXPECT_EQ(readAllBytes(linked), "old");
    EXPECT_EQ(inFolder(), (QStringList{"also.bmp", "linked.bmp", "new.bmp", "plain.bmp"}));
}

// A read-only file system gives its own reason, not "Permission denied":
// a bind mount made read-only, in a mount namespace of the child's own.
TEST_F(ReplacingSave, AReadOnlyFileSystemSaysSo) {
    ASSERT_TRUE(QDir(dir.path()).mkdir("mounted"));
    const QString target = existingFile("mounted/result.bmp", "old");
    const int outcome = test_support::exitStatusInChild([&] {
        const std::string folder = systemPath("mounted");
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            ::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) !=
                0)
            return 2;
        for (const QString& name : {target, path("mounted/new.bmp")}) {
            const std::optional<Error> error = caughtError([&] { save(name, newBytes); });
            if (!error || error->message() != "Cannot create file " + name ||
                error->reason() != Error::describe(EROFS))
                return 1;
        }
        return 0;
    });
    if (outcome == 2) GTEST_SKIP() << "no mount namespace of its own here (needs root)";
    EXPECT_EQ(outcome, 0) << "not refused with \"Read-only file system\"";
    EXPECT_EQ(readAllBytes(target), "old");
}

TEST_F(ReplacingSave, NamedTemporaryIsHiddenAndSaysWhoseItIs) {
    NamedTemporariesOnly named;
    for (const bool replacing : {true, false}) {
        if (replacing) existingFile("result.bmp", "old");
        QStringList whileWriting;
        writeFileAtomically(path("result.bmp"), [&](ByteSink& file) {
            writeBytes("abc", file);
            whileWriting = names();
        });
        whileWriting.removeOne("result.bmp");
        ASSERT_EQ(whileWriting.size(), 1) << whileWriting.join(' ').toStdString();
        EXPECT_TRUE(whileWriting[0].startsWith(".result.bmp.velmora-"))
            << whileWriting[0].toStdString();
        EXPECT_EQ(whileWriting[0].size(), QString(".result.bmp.velmora-").size() + 6);
        EXPECT_EQ(names(), QStringList{"result.bmp"});
        QFile::remove(path("result.bmp"));
    }
}

// A name of 255 bytes, the most a folder takes, saves whether or not the
// file system has unnamed temporaries, and the temporary's name, cut to
// fit, cuts no character in two.
TEST_F(ReplacingSave, NameOfTheGreatestLengthSaves) {
    const QString ascii = QString(251, QLatin1Char('n')) + ".bmp";
    const QString accented = QString(125, QChar(0xE9)) + "x.bmp";
    for (const QString& name : {ascii, accented}) {
        ASSERT_EQ(QFile::encodeName(name).size(), 255);
        for (const bool named : {false, true}) {
            std::optional<NamedTemporariesOnly> switched;
            if (named) switched.emplace();
            for (const bool replacing : {false, true}) {
                QStringList whileWriting;
                writeFileAtomically(path(name), [&](ByteSink& file) {
                    writeBytes(newBytes, file);
                    whileWriting = names();
                });
                EXPECT_EQ(readAllBytes(path(name)), newBytes);
                EXPECT_EQ(names(), QStringList{name});
                whileWriting.removeOne(name);
                for (const QString& temporary : whileWriting) {
                    const QByteArray bytes = QFile::encodeName(temporary);
                    EXPECT_LE(bytes.size(), 255);
                    EXPECT_EQ(QString::fromUtf8(bytes).toUtf8(), bytes) << "not UTF-8";
                }
                EXPECT_EQ(whileWriting.size(), named ? 1 : 0) << replacing;
            }
            QFile::remove(path(name));
        }
    }
}

// A save of a named temporary, in a child process, that stops while the
// bytes are being written, until told to go on.
class StoppedSave : public ReplacingSave, public ::testing::WithParamInterface<int> {};

TEST_P(StoppedSave, SignalLeavesNoTemporary) {
    const int signal = GetParam();
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    if (!(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN)
        GTEST_SKIP() << "the tests run with signal " << signal << " ignored";
    const QString target = existingFile("result.bmp", "the old picture");
    int ready[2], go[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(ready[0]);
        ::close(go[1]);
        NamedTemporariesOnly named;
        const std::optional<Error> error = caughtError([&] {
            writeFileAtomically(target, [&](ByteSink& file) {
                writeBytes(newBytes, file);
                char byte = 'r';
                if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
                while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
                }
            });
        });
        ::_exit(error ? 1 : 0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1) << "the child never got to write";
    EXPECT_EQ(names().size(), 2) << "no named temporary while writing";
    ::kill(child, signal);
    // Should the signal not end it, the save goes on to its end.
    ::close(go[1]);
    ::close(ready[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ran to its end, status " << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(names(), QStringList{"result.bmp"});
    EXPECT_EQ(readAllBytes(target), "the old picture");
}

INSTANTIATE_TEST_SUITE_P(Signals, StoppedSave, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         signalCaseName);

// A SIGKILL between the new file's temporary name and the target's leaves
// the temporary; a save into the folder by a later run removes it, while
// one that runs beside the save under way leaves it be.
TEST_F(ReplacingSave, TemporaryAKillLeftIsRemovedByTheNextRun) {
    for (const bool named : {false, true}) {
        SCOPED_TRACE(named ? "named" : "unnamed");
        const QString target = existingFile("result.bmp", "the old picture");
        const auto saveInAChild = [&](const char* name) {
            const std::string other = systemPath(name);
            return test_support::exitStatusInChild([&] {
                const std::optional<Error> error = caughtError([&] {
                    writeFileAtomically(other, [](ByteSink& file) { writeBytes("other", file); });
                });
                return error ? 1 : 0;
            });
        };
        CaughtSave save(systemPath("result.bmp"), newBytes, "linked", named);
        ASSERT_TRUE(save.stopped());
        ASSERT_EQ(names().size(), 2) << names().join(' ').toStdString();
        EXPECT_EQ(saveInAChild("beside.bmp"), 0);
        EXPECT_EQ(names().size(), 3) << "a temporary in use was removed";
        save.end(SIGKILL);
        EXPECT_EQ(readAllBytes(target), "the old picture");
        EXPECT_EQ(names().size(), 3);
        EXPECT_EQ(saveInAChild("later.bmp"), 0);
        EXPECT_EQ(names(), (QStringList{"beside.bmp", "later.bmp", "result.bmp"}));
        for (const QString& name : names())
            QFile::remove(path(name));
    }
}

struct DanglingCase : NamedCase<DanglingCase> {
    // Folders made first.
    QStringList folders;
    // Links made, each "NAME -> TARGET"; the first is saved through.
    QStringList links;
    // Where the file lands, or empty when the save is refused.
    QString file;
    int refusal;
};

class DanglingLink : public ReplacingSave, public ::testing::WithParamInterface<DanglingCase> {};

TEST_P(DanglingLink, IsWrittenThroughOrRefused) {
    const DanglingCase& c = GetParam();
    for (const QString& folder : c.folders)
        ASSERT_TRUE(QDir(dir.path()).mkpath(folder));
    QStringList linkNames;
    for (const QString& link : c.links) {
        const QStringList parts = link.split(" -> ");
        QString target = parts[1];
        target.replace("$DIR", dir.path());
        ASSERT_EQ(::symlink(QFile::encodeName(target).constData(),
                            QFile::encodeName(path(parts[0])).constData()),
                  0);
        linkNames << parts[0];
    }
    const QStringList before = names();
    const QString output = path(linkNames[0]);
    const std::optional<Error> error = caughtError([&] { save(output, newBytes); });
    for (const QString& link : linkNames)
        EXPECT_EQ(statusOf(path(link)).st_mode & S_IFMT, S_IFLNK) << qPrintable(link);
    if (c.file.isEmpty()) {
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), "Cannot create file " + output);
        EXPECT_EQ(error->reason(), Error::describe(c.refusal));
        EXPECT_EQ(names(), before);
    } else {
        ASSERT_FALSE(error.has_value()) << error->message().toStdString();
        EXPECT_EQ(readAllBytes(output), newBytes);
        EXPECT_EQ(readAllBytes(path(c.file)), newBytes);
        // A new file's permissions: what any new file gets.
        QFile plain(path("plain"));
        ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
        plain.close();
        EXPECT_EQ(statusOf(path(c.file)).st_mode & 07777, statusOf(path("plain")).st_mode & 07777);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Links, DanglingLink,
    ::testing::Values(
        DanglingCase{"ToAFileBeside", {}, {"out.bmp -> new.bmp"}, "new.bmp", 0},
        DanglingCase{"IntoAFolder", {"sub"}, {"out.bmp -> sub/new.bmp"}, "sub/new.bmp", 0},
        DanglingCase{"RelativeToItsOwnFolder",
                     {"sub", "other"},
                     {"out.bmp -> sub/link.bmp", "sub/link.bmp -> ../other/new.bmp"},
                     "other/new.bmp",
                     0},
        DanglingCase{"ByFullPath", {}, {"out.bmp -> $DIR/new.bmp"}, "new.bmp", 0},
        DanglingCase{"IntoAMissingFolder", {}, {"out.bmp -> missing/out.bmp"}, {}, ENOENT},
        DanglingCase{"InACircle", {}, {"out.bmp -> back.bmp", "back.bmp -> out.bmp"}, {}, ELOOP}),
    caseName);

} // namespace
