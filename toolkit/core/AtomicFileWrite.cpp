#include "AtomicFileWrite.h"

#include "ByteSink.h"
#include "Error.h"
#include "FileSink.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Names to remove when the program is stopped by a signal.
//
// A temporary with a name (where the file system has no files without one)
// would outlive a program stopped by Ctrl-C, a SIGTERM at logout or a SIGHUP
// when its terminal goes. Its name goes into a fixed table while it exists,
// and a handler for those three signals removes every name in the table
// before the signal takes its course. The handler may run on any thread at
// any moment, so the table lives in static storage and each entry changes
// hands through an atomic state; the handler only calls unlinkat(),
// sigaction() and raise(), which are safe there.

enum EntryState : int {
    Free,
    Filling,  // being written by the thread that took it
    Armed,    // a name the handler removes
    Removing, // the handler is removing it
    Removed,  // the handler removed it; the owner frees the entry
};

struct PendingName {
    std::atomic<int> state{Free};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

// A save holds at most two names at a time (its temporary and a backup);
// saves beyond what the table holds run unguarded.
constexpr int pendingCapacity = 512;
PendingName pendingNames[pendingCapacity];

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int cleanedSignalCount = int(sizeof cleanedSignals / sizeof cleanedSignals[0]);
// What each signal did before the handler came: written once, before the
// handler is installed.
struct sigaction previousActions[cleanedSignalCount];

extern "C" void removePendingNames(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    for (PendingName& entry : pendingNames) {
        int armed = Armed;
        if (entry.state.compare_exchange_strong(armed, Removing)) {
            ::unlinkat(entry.folder, entry.name, 0);
            entry.state.store(Removed);
        }
    }
    int which = 0;
    while (which < cleanedSignalCount && cleanedSignals[which] != signal)
        ++which;
    if (which < cleanedSignalCount) {
        const struct sigaction& before = previousActions[which];
        if (before.sa_flags & SA_SIGINFO) {
            before.sa_sigaction(signal, info, context);
        } else if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
            before.sa_handler(signal);
        } else {
            // What the signal would have done: it is blocked while this
            // handler runs and ends the program as soon as it returns.
            struct sigaction plain {};
            plain.sa_handler = SIG_DFL;
            sigemptyset(&plain.sa_mask);
            ::sigaction(signal, &plain, nullptr);
            ::raise(signal);
        }
    }
    errno = savedErrno;
}

// On the first save that names a file. A signal the program ignores (as
// under nohup) stays ignored; a handler of the program's own runs after the
// names are removed.
void installSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t all;
        sigemptyset(&all);
        for (const int signal : cleanedSignals)
            sigaddset(&all, signal);
        for (int i = 0; i < cleanedSignalCount; ++i) {
            struct sigaction before {};
            if (::sigaction(cleanedSignals[i], nullptr, &before) != 0) continue;
            if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
            previousActions[i] = before;
            struct sigaction action {};
            action.sa_sigaction = removePendingNames;
            action.sa_mask = all;
            action.sa_flags = SA_SIGINFO | SA_RESTART | (before.sa_flags & SA_ONSTACK);
            ::sigaction(cleanedSignals[i], &action, nullptr);
        }
    });
}

// Puts name (in the folder open as folder) in the table; the entry's
// number, or -1 when the table is full or the name too long for it.
int guardName(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return -1;
    installSignalHandlers();
    for (int i = 0; i < pendingCapacity; ++i) {
        PendingName& entry = pendingNames[i];
        int free = Free;
        if (!entry.state.compare_exchange_strong(free, Filling)) continue;
        entry.folder = folder;
        std::memcpy(entry.name, name.c_str(), name.size() + 1);
        entry.state.store(Armed);
        return i;
    }
    return -1;
}

// Takes the name out of the table again; -1 does nothing.
void unguardName(int index) {
    if (index < 0) return;
    PendingName& entry = pendingNames[index];
    for (;;) {
        int state = entry.state.load();
        // A handler on another thread is removing it: the program is about
        // to end or the handler about to finish.
        if (state == Removing) continue;
        if (entry.state.compare_exchange_weak(state, Free)) return;
    }
}

// ---------------------------------------------------------------------------
// The target.

// The system's own answer (access()) is exact for ordinary users but says
// yes to root for every file. A file or folder with no write bit at all is
// read-only to whoever runs the program, root included, so that saving over
// a read-only file fails the same way for everyone. (The rename below would
// otherwise replace it without a word.)
bool mayWrite(const std::string& path, mode_t mode) {
    return (mode & 0222) != 0 && ::access(path.c_str(), W_OK) == 0;
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// As many as the system follows in one path.
constexpr int maxLinksFollowed = 40;

} // namespace

std::string endOfLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        if (hops == maxLinksFollowed) throw Error::cannotCreate(path, ELOOP);
        std::string target(std::size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0) throw Error::cannotCreate(path, errno);
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.empty()) throw Error::cannotCreate(path, ENOENT);
        if (target.front() != '/') {
            const std::string folder = folderOf(current);
            target = (folder == "/" ? folder : folder + '/') + target;
        }
        current = std::move(target);
    }
}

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

// Throws Error::cannotCreate(path) unless the file may be created or
// replaced.
Target checkedTarget(const std::string& path) {
    if (path.empty()) throw Error::cannotCreate(path, ENOENT);
    Target target;
    target.file = endOfLinks(path);
    struct stat status {};
    target.exists = ::stat(target.file.c_str(), &status) == 0;
    if (target.exists) {
        if (char* real = ::realpath(target.file.c_str(), nullptr)) {
            target.file = real;
            std::free(real);
        }
        target.mode = status.st_mode & 07777;
    }
    // The temporary goes beside the real file.
    const std::string folder = folderOf(target.file);
    struct stat folderStatus {};
    if (::stat(folder.c_str(), &folderStatus) != 0) throw Error::cannotCreate(path, errno);
    if (!S_ISDIR(folderStatus.st_mode)) throw Error::cannotCreate(path, ENOTDIR);
    if (!mayWrite(folder, folderStatus.st_mode)) throw Error::cannotCreate(path, EACCES);
    if (target.exists && S_ISDIR(status.st_mode)) throw Error::cannotCreate(path, EISDIR);
    if (target.exists && (!S_ISREG(status.st_mode) || !mayWrite(target.file, status.st_mode)))
        throw Error::cannotCreate(path, EACCES);
    return target;
}

// ---------------------------------------------------------------------------
// Copying.

// Copies size bytes from the start of one open file over the start of
// another; false (errno set) when they cannot all be copied.
bool copyBytes(int from, int to, off_t size) {
    off_t in = 0, out = 0;
    while (in < size) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(size - in), 0);
        if (n > 0) continue;
        if (n == 0) {
            errno = EIO; // the source got shorter on the way
            return false;
        }
        if (errno == EINTR) continue;
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return false;
    }
    // Where the system cannot copy between the two, by hand.
    std::vector<char> buffer(std::size_t(1) << 16);
    while (in < size) {
        const std::size_t wanted = std::size_t(std::min<off_t>(size - in, off_t(buffer.size())));
        const ssize_t got = ::pread(from, buffer.data(), wanted, in);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put = ::pwrite(to, buffer.data() + done, std::size_t(got - done), out);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = ENOSPC;
                return false;
            }
            done += put;
            out += put;
        }
        in += got;
    }
    return true;
}

// The bytes an xattr call of the form call(buffer, size) gives; false
// (errno set) when it fails.
template <class Call> bool readSized(std::vector<char>& bytes, const Call& call) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return false;
        bytes.resize(std::size_t(size));
        if (size == 0) return true;
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE) return false; // ERANGE: it grew meanwhile
    }
    return false;
}

std::vector<std::string> namesIn(const std::vector<char>& list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t length = ::strnlen(list.data() + at, list.size() - at);
        if (length > 0) names.emplace_back(list.data() + at, length);
        at += length + 1;
    }
    return names;
}

// Gives the open file the extended attributes of the file at path (an
// access control list is one) and no others it can shed. False when one of
// them could not be given; one the file system does not take at all is
// left out.
bool copyAttributes(const std::string& path, int to) {
    std::vector<char> list;
    if (!readSized(list, [&](char* buffer, std::size_t size) {
            return ::llistxattr(path.c_str(), buffer, size);
        }))
        return errno == ENOTSUP;
    const std::vector<std::string> names = namesIn(list);
    std::vector<char> value, present;
    for (const std::string& name : names) {
        if (!readSized(value, [&](char* buffer, std::size_t size) {
                return ::lgetxattr(path.c_str(), name.c_str(), buffer, size);
            })) {
            if (errno == ENODATA || errno == ENOTSUP) continue;
            return false;
        }
        // The same value already (a security label the system gave the new
        // file) needs no right to set it.
        if (readSized(present,
                      [&](char* buffer, std::size_t size) {
                          return ::fgetxattr(to, name.c_str(), buffer, size);
                      }) &&
            present == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
            return false;
    }
    // What the new file got on its own and the old one lacks, such as an
    // access control list inherited from the folder.
    std::vector<char> own;
    if (readSized(own,
                  [&](char* buffer, std::size_t size) { return ::flistxattr(to, buffer, size); })) {
        for (const std::string& name : namesIn(own))
            if (std::find(names.begin(), names.end(), name) == names.end())
                ::fremovexattr(to, name.c_str());
    }
    return true;
}

// ---------------------------------------------------------------------------
// The save.

// The switch that makes saves take named temporaries even where the file
// system has unnamed ones, for tests of that path.
bool namedTemporariesOnly() {
    const char* value = std::getenv("VFE_TEST_NO_TMPFILE");
    return value && std::strcmp(value, "1") == 0;
}

// A hidden name beside the target's own that says whose it is,
// ".NAME.velmora-XXXXXX", with NAME cut (at a character's start) so that
// the whole fits in maxLength bytes.
std::string hiddenName(const std::string& targetName, const char* word, long maxLength) {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string suffix = std::string(".") + word + '-';
    for (int i = 0; i < 6; ++i)
        suffix += letters[arc4random_uniform(sizeof letters - 1)];
    const long room = maxLength - 1 - long(suffix.size());
    std::size_t keep = targetName.size();
    if (room < long(keep)) {
        keep = room > 0 ? std::size_t(room) : 0;
        // Not in the middle of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(targetName[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return '.' + targetName.substr(0, keep) + suffix;
}

// A named file in the save's folder: its name, and its entry in the table
// of names removed on a signal while it is there.
struct NamedFile {
    std::string name;
    int guard = -1;
};

// Writes a file in place of another: the bytes go to a new file beside it,
// which on commit() takes the old one's place, or, where that would lose
// something of the old file's, are copied into the old file itself. The new
// file is removed if it never gets there.
class Replacement {
public:
    // path as given, for messages.
    Replacement(const std::string& path, const Target& target)
        : path_(path), targetFile_(target.file), targetName_(nameOf(target.file)) {
        folder_ = ::open(folderOf(target.file).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder_ < 0) throw Error::cannotCreate(path_, errno);
        const long limit = ::fpathconf(folder_, _PC_NAME_MAX);
        nameMax_ = limit > 0 ? limit : 255;
        // A replaced file's permissions from the start; a new file gets
        // those any new file gets.
        const mode_t mode = target.exists ? target.mode : 0666;
        // A file without a name in the target's folder where the system
        // has them: nothing shows in the folder until commit(), and a run
        // stopped or killed on the way leaves nothing behind. Naming it
        // then goes through /proc.
        static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
        if (canName && !namedTemporariesOnly())
            handle_ = ::openat(folder_, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
        unnamed_ = handle_ >= 0;
        if (!unnamed_ && !underFreshName(temporary_, "velmora", [&](const std::string& name) {
                handle_ =
                    ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                return handle_ >= 0;
            })) {
            const int why = errno;
            discard();
            throw Error::cannotCreate(path_, why);
        }
        // The umask narrowed the mode given to open().
        if (target.exists) ::fchmod(handle_, mode);
    }
    ~Replacement() { discard(); }
    Replacement(const Replacement&) = delete;
    Replacement& operator=(const Replacement&) = delete;

    int handle() const { return handle_; }

    void commit(FileSync sync) {
        // The file replaced, as it is now.
        struct stat old {};
        const bool replacing =
            ::fstatat(folder_, targetName_.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(old.st_mode);
        // Other names of the file would keep the old one; an owner, group
        // or attribute the new file cannot have would be lost.
        if (replacing && (old.st_nlink > 1 || !carryOver(old))) {
            writeInPlace();
            discard();
            return;
        }
        // A system that cannot sync this kind of file says so (EINVAL);
        // anything else means the bytes did not all get out.
        if (sync == FileSync::BeforeReplacing && ::fsync(handle_) != 0 && errno != EINVAL)
            fail(Error::streamWrite(errno));
        if (unnamed_) {
            // Linked into the folder under a temporary name, for the rename.
            const std::string self = "/proc/self/fd/" + std::to_string(handle_);
            if (!underFreshName(temporary_, "velmora", [&](const std::string& name) {
                    return ::linkat(AT_FDCWD, self.c_str(), folder_, name.c_str(),
                                    AT_SYMLINK_FOLLOW) == 0;
                }))
                fail(Error::cannotCreate(path_, errno));
        }
        const int closed = ::close(handle_);
        handle_ = -1;
        if (closed != 0 && errno != EINTR) fail(Error::streamWrite(errno));
        if (::renameat(folder_, temporary_.name.c_str(), folder_, targetName_.c_str()) != 0)
            fail(Error::cannotCreate(path_, errno));
        unguardName(temporary_.guard);
        temporary_ = {};
    }

private:
    [[noreturn]] void fail(const Error& error) {
        discard();
        throw error;
    }

    // Has make() create a file of a new hidden name beside the target,
    // trying other names while the one tried is taken; false (errno set,
    // no name kept) when make() fails otherwise. The name is in the table
    // of those removed on a signal before the file is made, so that no
    // moment is left where it would stay.
    template <class Make> bool underFreshName(NamedFile& file, const char* word, const Make& make) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            file.name = hiddenName(targetName_, word, nameMax_);
            file.guard = guardName(folder_, file.name);
            if (make(file.name)) return true;
            const int why = errno;
            unguardName(file.guard);
            errno = why;
            if (why != EEXIST) break;
        }
        file = {};
        return false;
    }

    // Gives the new file the old one's owner, group, extended attributes
    // and permissions, in that order: a change of owner clears the set-id
    // bits, and setting an access control list sets the group's bits. False
    // when the owner, the group or an attribute cannot be had.
    bool carryOver(const struct stat& old) {
        struct stat status {};
        if (::fstat(handle_, &status) != 0) return false;
        if (status.st_uid != old.st_uid || status.st_gid != old.st_gid) {
            // A user who may not give the file away may still give it a
            // group of theirs.
            if (::fchown(handle_, old.st_uid, old.st_gid) != 0 &&
                ::fchown(handle_, uid_t(-1), old.st_gid) != 0)
                return false;
            if (::fstat(handle_, &status) != 0 || status.st_uid != old.st_uid ||
                status.st_gid != old.st_gid)
                return false;
        }
        if (!copyAttributes(targetFile_, handle_)) return false;
        // Kept whole where the file system keeps them (a FAT stick refuses,
        // and the file then keeps the narrower ones it was made with).
        ::fchmod(handle_, old.st_mode & 07777);
        return true;
    }

    // The new bytes, complete in the temporary, go into the old file itself,
    // so that it keeps its inode, owner, links and attributes. Its old
    // contents are first copied to a hidden backup beside it, which stays
    // until the new ones are on the disk and puts them back if they cannot
    // all be written. Always synced: the backup is all there is of the old
    // file while it is being overwritten.
    void writeInPlace() {
        const int file = ::openat(folder_, targetName_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
        if (file < 0) fail(Error::cannotCreate(path_, errno));
        struct Closer {
            int handle;
            ~Closer() { ::close(handle); }
        } closeFile{file};
        struct stat status {};
        if (::fstat(file, &status) != 0) fail(Error::cannotCreate(path_, errno));
        const off_t oldSize = status.st_size;
        struct stat written {};
        if (::fstat(handle_, &written) != 0) fail(Error::streamWrite(errno));
        const off_t newSize = written.st_size;

        NamedFile backup;
        int backupHandle = -1;
        if (!underFreshName(backup, "velmora-backup", [&](const std::string& name) {
                backupHandle =
                    ::openat(folder_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
                return backupHandle >= 0;
            }))
            fail(Error::cannotCreate(path_, errno));
        const auto dropBackup = [&] {
            ::close(backupHandle);
            ::unlinkat(folder_, backup.name.c_str(), 0);
            unguardName(backup.guard);
        };
        if (!copyBytes(file, backupHandle, oldSize) ||
            (::fsync(backupHandle) != 0 && errno != EINVAL)) {
            const int why = errno;
            dropBackup();
            fail(Error::streamWrite(why));
        }
        syncFolder();
        // From here on the backup stays if a signal ends the program: the
        // file may be half written.
        unguardName(backup.guard);
        backup.guard = -1;

        if (copyBytes(handle_, file, newSize) && ::ftruncate(file, newSize) == 0 &&
            (::fsync(file) == 0 || errno == EINVAL)) {
            dropBackup();
            return;
        }
        const int why = errno;
        // Back as it was.
        if (copyBytes(backupHandle, file, oldSize) && ::ftruncate(file, oldSize) == 0 &&
            (::fsync(file) == 0 || errno == EINVAL)) {
            dropBackup();
            fail(Error::streamWrite(why));
        }
        ::close(backupHandle);
        const std::string kept = folderOf(targetFile_) + '/' + backup.name;
        fail(Error("Cannot write file " + path_ + "; its old contents are in " + kept,
                   Error::describe(why)));
    }

    // Makes a new name in the folder last through a crash of the system,
    // where the folder can be opened for it.
    void syncFolder() const {
        const int handle = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (handle < 0) return;
        ::fsync(handle);
        ::close(handle);
    }

    void discard() {
        if (handle_ >= 0) ::close(handle_);
        handle_ = -1;
        if (!temporary_.name.empty()) ::unlinkat(folder_, temporary_.name.c_str(), 0);
        unguardName(temporary_.guard);
        temporary_ = {};
        if (folder_ >= 0) ::close(folder_);
        folder_ = -1;
    }

    std::string path_;
    std::string targetFile_;
    std::string targetName_;
    int folder_ = -1;
    long nameMax_ = 255;
    // No name while the file has none.
    NamedFile temporary_;
    int handle_ = -1;
    bool unnamed_ = false;
};

} // namespace

void writeFileAtomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync) {
    const Target target = checkedTarget(path);
    try {
        Replacement file(path, target);
        FileSink sink(file.handle());
        write(sink);
        file.commit(sync);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}
