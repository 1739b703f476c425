#include "AtomicFileWrite.h"

#include "ByteSink.h"
#include "Error.h"
#include "FileSink.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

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

// The file a save replaces or creates.
struct Target {
    // Symbolic links followed: the real file, or the path itself when it
    // names nothing yet.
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
    struct stat status {};
    target.exists = ::stat(path.c_str(), &status) == 0;
    target.file = path;
    if (target.exists) {
        if (char* real = ::realpath(path.c_str(), nullptr)) {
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
    if (target.exists && (!S_ISREG(status.st_mode) || !mayWrite(path, status.st_mode)))
        throw Error::cannotCreate(path, EACCES);
    return target;
}

// A new file beside the one to replace, open for writing, which takes that
// one's place on commit() and is removed if it never does.
class TemporaryBeside {
public:
    // path as given, for messages.
    TemporaryBeside(const std::string& path, const Target& target)
        : path_(path), target_(target.file) {
        // A replaced file's permissions carry over; a new file gets those
        // any new file gets.
        const mode_t mode = target.exists ? target.mode : 0666;
        // A file without a name in the target's folder where the system
        // has them: nothing shows in the folder until commit(), and a run
        // stopped or killed on the way leaves nothing behind. Naming it
        // then goes through /proc.
        static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
        if (canName)
            handle_ = ::open(folderOf(target_).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, mode);
        unnamed_ = handle_ >= 0;
        if (!unnamed_ && !underFreshName([&](const std::string& name) {
                handle_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
                return handle_ >= 0;
            }))
            throw Error::cannotCreate(path_, errno);
        // The umask narrowed the mode given to open(); a replaced file's
        // permissions carry over whole where the file system keeps them (a
        // FAT stick refuses, and the file then keeps the narrower ones).
        if (target.exists) ::fchmod(handle_, mode);
    }
    ~TemporaryBeside() { discard(); }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    int handle() const { return handle_; }

    void commit(FileSync sync) {
        // A system that cannot sync this kind of file says so (EINVAL);
        // anything else means the bytes did not all get out.
        if (sync == FileSync::BeforeReplacing && ::fsync(handle_) != 0 && errno != EINVAL) {
            const int why = errno;
            discard();
            throw Error::streamWrite(why);
        }
        if (unnamed_) {
            // Linked into the folder under a temporary name, for the rename.
            const std::string self = "/proc/self/fd/" + std::to_string(handle_);
            if (!underFreshName([&](const std::string& name) {
                    return ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(),
                                    AT_SYMLINK_FOLLOW) == 0;
                })) {
                const int why = errno;
                discard();
                throw Error::cannotCreate(path_, why);
            }
        }
        const int closed = ::close(handle_);
        handle_ = -1;
        if (closed != 0 && errno != EINTR) {
            const int why = errno;
            discard();
            throw Error::streamWrite(why);
        }
        if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
            const int why = errno;
            discard();
            throw Error::cannotCreate(path_, why);
        }
        temporary_.clear();
    }

private:
    static std::string randomLetters() {
        static constexpr char letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        std::string text(6, 'x');
        for (char& c : text)
            c = letters[arc4random_uniform(sizeof letters - 1)];
        return text;
    }

    // Has make() create a file of a new temporary name beside the target,
    // trying other names while the one tried is taken; false (and no name
    // kept) when make() fails otherwise.
    template <class Make> bool underFreshName(const Make& make) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary_ = target_ + '.' + randomLetters();
            if (make(temporary_)) return true;
            if (errno != EEXIST) break;
        }
        temporary_.clear();
        return false;
    }

    void discard() {
        if (handle_ >= 0) ::close(handle_);
        handle_ = -1;
        if (!temporary_.empty()) ::unlink(temporary_.c_str());
        temporary_.clear();
    }

    std::string path_;
    std::string target_;
    // Empty while the file has no name.
    std::string temporary_;
    int handle_ = -1;
    bool unnamed_ = false;
};

} // namespace

void writeFileAtomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync) {
    const Target target = checkedTarget(path);
    try {
        TemporaryBeside file(path, target);
        FileSink sink(file.handle());
        write(sink);
        file.commit(sync);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}
