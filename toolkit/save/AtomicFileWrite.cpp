#include "AtomicFileWrite.h"

#include "ByteSink.h"
#include "CarriedAttributes.h"
#include "Error.h"
#include "FileHandle.h"
#include "FileSink.h"
#include "Paths.h"
#include "SaveBackup.h"
#include "SaveFolder.h"
#include "SignalGuards.h"
#include "TestPoints.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The file a save replaces or creates.
struct Target {
    // Symbolic links followed: the real file, or what the path (or the
    // last link on it) names when nothing is there yet.
    std::string file;
    bool exists = false;
    // The existing file's permission bits.
    mode_t mode = 0;
};

// The system's reason why the file or folder at path, of that mode, may
// not be written; 0 when it may. The system's own answer (access()) is
// exact for ordinary users but says yes to root for every file; one with no
// write bit at all is read-only to whoever runs the program, root included,
// so that saving over a read-only file fails the same way for everyone.
// (The rename below would otherwise replace it without a word.)
int writeRefusal(const std::string& path, mode_t mode) {
    if ((mode & 0222) == 0) return EACCES;
    return ::access(path.c_str(), W_OK) == 0 ? 0 : errno;
}

// Throws Error::cannotCreate(path) unless the file may be created or
// replaced.
Target checkedTarget(const std::string& path) {
    if (path.empty()) throw Error::cannotCreate(path, ENOENT);
    Target target;
    target.file = endOfLinks(path);
    struct stat status {};
    target.exists = ::stat(target.file.c_str(), &status) == 0;
    if (target.exists) {
        target.file = realPathOf(target.file);
        target.mode = status.st_mode & 07777;
    }
    // The temporary goes beside the real file.
    const std::string folder = folderOf(target.file);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) throw Error::cannotCreate(path, errno);
    if (!S_ISDIR(folderStatus.st_mode)) throw Error::cannotCreate(path, ENOTDIR);
    if (const int why = writeRefusal(folder, folderStatus.st_mode))
        throw Error::cannotCreate(path, why);
    if (!target.exists) return target;
    if (S_ISDIR(status.st_mode)) throw Error::cannotCreate(path, EISDIR);
    if (!S_ISREG(status.st_mode)) throw Error::cannotCreate(path, EACCES);
    if (const int why = writeRefusal(target.file, status.st_mode))
        throw Error::cannotCreate(path, why);
    return target;
}

bool sameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What stands under the target's name once the save holds its lock.
struct LockedTarget {
    enum Kind {
        Nothing,
        // A regular file, open for reading and locked where the system
        // lets it be.
        File,
        // Something else put there meanwhile (a link, a FIFO): replaced
        // as it is.
        Other,
    };
    Kind kind = Nothing;
    FileHandle file;
    struct stat status {};
};

// Opens what the name stands for and takes its lock, waiting while another
// save holds it; and again should the name meanwhile have come to stand for
// another file, as it does when that save has put a new one in its place.
LockedTarget lockTarget(const SaveFolder& folder) {
    const char* name = folder.targetName().c_str();
    for (;;) {
        LockedTarget target;
        if (::fstatat(folder.handle(), name, &target.status, AT_SYMLINK_NOFOLLOW) != 0) {
            target.kind = errno == ENOENT ? LockedTarget::Nothing : LockedTarget::Other;
            return target;
        }
        if (!S_ISREG(target.status.st_mode)) {
            target.kind = LockedTarget::Other;
            return target;
        }
        target.kind = LockedTarget::File;
        constexpr int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
        target.file.reset(::openat(folder.handle(), name, O_RDONLY | flags));
        // A file its user may write but not read.
        if (!target.file && errno == EACCES)
            target.file.reset(::openat(folder.handle(), name, O_WRONLY | flags));
        if (!target.file) {
            if (errno == ENOENT) continue;
            // Not to be opened: then not to be locked either.
            return target;
        }
        // A file system without locks (some network drives) lets the save
        // go on without one.
        while (::flock(target.file.get(), LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat held {};
        if (::fstat(target.file.get(), &held) != 0) return target;
        if (::fstatat(folder.handle(), name, &target.status, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(held, target.status)) {
            target.status = held;
            return target;
        }
    }
}

// Writes a file in place of another: the bytes go to a new file beside it,
// which on commit() takes the old one's place, or, where that would lose
// something of the old file's, are copied into the old file itself. The new
// file is removed if it never gets there.
class Replacement {
public:
    // path as given, for messages.
    Replacement(const std::string& path, const Target& target)
        : path_(path), folder_(path, target.file) {
        if (folder_.appendOnly() && target.exists) throw Error::cannotCreate(path_, EPERM);
        folder_.removeLeftTemporaries();
        // A replaced file's permissions from the start; a new file gets
        // those any new file gets.
        const mode_t mode = target.exists ? target.mode : 0666;
        // A file without a name where the system has them: nothing shows
        // in the folder until commit(), and a run stopped or killed on the
        // way leaves nothing behind.
        handle_ = folder_.unnamedFile(mode);
        unnamed_ = bool(handle_);
        if (!unnamed_) {
            // A named temporary could never be taken away again.
            if (folder_.appendOnly()) throw Error::cannotCreate(path_, EPERM);
            if (!folder_.underFreshName(temporary_, "velmora", [&](const std::string& name) {
                    handle_.reset(::openat(folder_.handle(), name.c_str(),
                                           O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode));
                    return bool(handle_);
                })) {
                const int why = errno;
                discard();
                throw Error::cannotCreate(path_, why);
            }
        }
        // Locked while it is the save's, to the end: a second handle keeps
        // the lock once the first is closed before the rename.
        SaveFolder::holdAsOwn(handle_.get());
        lock_.reset(::fcntl(handle_.get(), F_DUPFD_CLOEXEC, 0));
        // The umask narrowed the mode given to open().
        if (target.exists) ::fchmod(handle_.get(), mode);
    }
    ~Replacement() { discard(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    int handle() const { return handle_.get(); }

    void commit(FileSync sync, const BackupReport& report) {
        std::vector<std::string> told;
        for (;;) {
            const LockedTarget target = lockTarget(folder_);
            if (target.kind == LockedTarget::Nothing) {
                if (giveNewName(sync)) return;
                // Someone else's new file took the name first.
                continue;
            }
            if (folder_.appendOnly()) fail(Error::cannotCreate(path_, EPERM));
            const std::vector<FoundBackup> backups = backupsOf(folder_, target.file.get());
            for (const FoundBackup& backup : backups) {
                if (backup.spare || std::count(told.begin(), told.end(), backup.name) > 0) continue;
                told.push_back(backup.name);
                if (report) report(folder_.pathOf(backup.name));
            }
            // Other names of the file would keep the old one; an owner,
            // group or attribute the new file cannot have would be lost.
            if (target.kind == LockedTarget::File &&
                (target.status.st_nlink > 1 ||
                 !carryOverAttributes(target.status, folder_.pathOf(folder_.targetName()),
                                      handle_.get()))) {
                if (!writeInPlace(target)) continue;
                discard();
            } else {
                replace(sync);
            }
            for (const FoundBackup& backup : backups)
                if (backup.spare) ::unlinkat(folder_.handle(), backup.name.c_str(), 0);
            return;
        }
    }

private:
    [[noreturn]] void fail(const Error& error) {
        discard();
        throw error;
    }

    // A named temporary that a signal's handler took away: the program is
    // ending, or goes on where a handler of its own keeps it alive.
    void failIfRemovedBySignal() {
        if (!temporary_.guard.removedBySignal()) return;
        waitWhileSignalEnds();
        fail(Error::cannotCreate(path_, EINTR));
    }

    // A system that cannot sync this kind of file says so (EINVAL);
    // anything else means the bytes did not all get out.
    void syncIfAsked(FileSync sync) {
        if (sync == FileSync::BeforeReplacing && ::fsync(handle_.get()) != 0 && errno != EINVAL)
            fail(Error::streamWrite(errno));
    }

    // Hands over the handle, closed; a failure to close (a network drive's
    // write error shows here) is a failure to write.
    void closeFile() {
        if (!handle_.close()) fail(Error::streamWrite(errno));
    }

    // Where nothing is there yet: the new file takes the name without a
    // rename. False when another file took it meanwhile.
    bool giveNewName(FileSync sync) {
        syncIfAsked(sync);
        const std::string& name = folder_.targetName();
        if (unnamed_) {
            if (!folder_.name(handle_.get(), name)) {
                if (errno == EEXIST) return false;
                fail(Error::cannotCreate(path_, errno));
            }
            if (!handle_.close()) {
                const int why = errno;
                ::unlinkat(folder_.handle(), name.c_str(), 0);
                fail(Error::streamWrite(why));
            }
            return true;
        }
        const SignalsHeld held;
        failIfRemovedBySignal();
        closeFile();
        if (!folder_.renameUnlessTaken(temporary_.name, name)) {
            const int why = errno;
            if (why != EEXIST) fail(Error::cannotCreate(path_, why));
            // Open again for the replacement.
            handle_.reset(::openat(folder_.handle(), temporary_.name.c_str(), O_RDWR | O_CLOEXEC));
            if (!handle_) fail(Error::cannotCreate(path_, errno));
            return false;
        }
        temporary_.guard.disarm();
        temporary_ = {};
        return true;
    }

    void replace(FileSync sync) {
        syncIfAsked(sync);
        // From its temporary name to the target's, between two signals:
        // a handler removes it under the one or finds it under the other.
        const SignalsHeld held;
        failIfRemovedBySignal();
        if (unnamed_) {
            // Linked into the folder under a temporary name, for the rename.
            if (!folder_.underFreshName(temporary_, "velmora", [&](const std::string& name) {
                    return folder_.name(handle_.get(), name);
                }))
                fail(Error::cannotCreate(path_, errno));
        }
        stopHereForTests("linked");
        closeFile();
        if (::renameat(folder_.handle(), temporary_.name.c_str(), folder_.handle(),
                       folder_.targetName().c_str()) != 0)
            fail(Error::cannotCreate(path_, errno));
        temporary_.guard.disarm();
        temporary_ = {};
    }

    // The new bytes, complete in the temporary, go into the old file itself,
    // so that it keeps its inode, owner, links and attributes, with a
    // backup of its old contents beside it (SaveBackup.h) until the new
    // ones are on the disk. False when the name has come to stand for
    // another file since it was locked.
    bool writeInPlace(const LockedTarget& target) {
        FileHandle file(::openat(folder_.handle(), folder_.targetName().c_str(),
                                 O_RDWR | O_NOFOLLOW | O_CLOEXEC));
        if (!file) fail(Error::cannotCreate(path_, errno));
        struct stat status {};
        if (::fstat(file.get(), &status) != 0) fail(Error::cannotCreate(path_, errno));
        if (!sameFile(status, target.status)) return false;
        const std::uint64_t oldSize = std::uint64_t(std::max<off_t>(status.st_size, 0));
        struct stat made {};
        if (::fstat(handle_.get(), &made) != 0) fail(Error::streamWrite(errno));
        const std::uint64_t newSize = std::uint64_t(std::max<off_t>(made.st_size, 0));

        SaveBackup backup(path_, folder_, file.get(), oldSize, handle_.get(), newSize);
        // While the file is neither old nor new.
        const SignalsHeld held;
        // A handler of the program's own kept it alive after a signal
        // removed the backup: not without one.
        if (!backup.keep()) fail(Error::cannotCreate(path_, EINTR));
        // Its contents end where the new ones do, and are on the disk.
        const auto endAndSync = [&](std::uint64_t size) {
            return ::ftruncate(file.get(), off_t(size)) == 0 &&
                   (::fsync(file.get()) == 0 || errno == EINVAL);
        };
        const std::uint64_t half = newSize / 2;
        bool written = copyBytes(handle_.get(), file.get(), 0, half);
        if (written) {
            stopHereForTests("overwrite");
            written = copyBytes(handle_.get(), file.get(), half, newSize) && endAndSync(newSize);
        }
        if (written) {
            stopHereForTests("overwritten");
            backup.remove();
            return true;
        }
        const int why = errno;
        // Back as it was.
        if (copyBytes(backup.handle(), file.get(), 0, oldSize) && endAndSync(oldSize)) {
            backup.remove();
            fail(Error::streamWrite(why));
        }
        fail(Error::oldContentsKeptIn(path_, backup.path(), why));
    }

    void discard() {
        handle_.reset();
        lock_.reset();
        if (!temporary_.name.empty()) ::unlinkat(folder_.handle(), temporary_.name.c_str(), 0);
        temporary_ = {};
    }

    std::string path_;
    SaveFolder folder_;
    // No name while the file has none.
    NamedFile temporary_;
    FileHandle handle_;
    // The same open file, holding its lock (SaveFolder::holdAsOwn).
    FileHandle lock_;
    bool unnamed_ = false;
};

} // namespace

void writeFileAtomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync, const BackupReport& report) {
    const Target target = checkedTarget(path);
    outOfMemoryAsError([&] {
        Replacement file(path, target);
        FileSink sink(file.handle());
        write(sink);
        file.commit(sync, report);
    });
}
