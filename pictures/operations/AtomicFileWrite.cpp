#include "AtomicFileWrite.h"

#include "ByteSink.h"
#include "Error.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The system's own answer (access()) is exact for ordinary users but says
// yes to root for every file. A file or folder with no write bit at all is
// read-only to whoever runs the program, root included, so that saving over
// a read-only file fails the same way for everyone. (The rename below would
// otherwise replace it without a word.)
bool mayWrite(const QFileInfo& info) {
    constexpr QFileDevice::Permissions anyWrite =
        QFileDevice::WriteOwner | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    return info.isWritable() && (info.permissions() & anyWrite);
}

// A new file beside the one to replace, open for writing, which takes that
// one's place on commit() and is removed if it never does.
class TemporaryBeside {
public:
    explicit TemporaryBeside(const QString& path) : path_(path) {
        // A symbolic link is followed: the temporary goes beside the real
        // file, which it replaces; the link stays as it is.
        const QFileInfo info(path);
        target_ = QFile::encodeName(info.exists() ? info.canonicalFilePath() : path);
        struct stat existing {};
        const bool replaces = ::stat(target_.constData(), &existing) == 0;
        const mode_t mode = replaces ? (existing.st_mode & 07777) : 0666;
        for (int attempt = 0; attempt < 100 && handle_ < 0; ++attempt) {
            temporary_ = target_ + '.' + randomLetters();
            handle_ = ::open(temporary_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
            if (handle_ < 0 && errno != EEXIST) break;
        }
        if (handle_ < 0) throw Error::cannotCreate(path_);
        // The umask narrowed the mode given to open(); a replaced file's
        // permissions carry over whole.
        if (replaces && ::fchmod(handle_, mode) != 0) {
            discard();
            throw Error::cannotCreate(path_);
        }
    }
    ~TemporaryBeside() { discard(); }
    TemporaryBeside(const TemporaryBeside&) = delete;
    TemporaryBeside& operator=(const TemporaryBeside&) = delete;

    int handle() const { return handle_; }

    void commit(FileSync sync) {
        // A system that cannot sync this kind of file says so (EINVAL);
        // anything else means the bytes did not all get out.
        if (sync == FileSync::BeforeReplacing && ::fsync(handle_) != 0 && errno != EINVAL) {
            discard();
            throw Error::streamWrite();
        }
        const int closed = ::close(handle_);
        handle_ = -1;
        if (closed != 0 && errno != EINTR) {
            discard();
            throw Error::streamWrite();
        }
        if (::rename(temporary_.constData(), target_.constData()) != 0) {
            discard();
            throw Error::cannotCreate(path_);
        }
        temporary_.clear();
    }

private:
    static QByteArray randomLetters() {
        static constexpr char letters[] =
            "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
        QByteArray text(6, 'x');
        for (char& c : text)
            c = letters[arc4random_uniform(sizeof letters - 1)];
        return text;
    }

    void discard() {
        if (handle_ >= 0) ::close(handle_);
        handle_ = -1;
        if (!temporary_.isEmpty()) ::unlink(temporary_.constData());
        temporary_.clear();
    }

    QString path_;
    QByteArray target_;
    QByteArray temporary_;
    int handle_ = -1;
};

} // namespace

void checkMayCreateFile(const QString& path) {
    if (path.isEmpty()) throw Error::cannotCreate(path);
    const QFileInfo target(path);
    // A symbolic link is followed: the temporary goes beside the real file.
    const QFileInfo folder(target.exists() ? QFileInfo(target.canonicalFilePath()).absolutePath()
                                           : target.absolutePath());
    if (!folder.isDir() || !mayWrite(folder)) throw Error::cannotCreate(path);
    if (target.exists() && (!target.isFile() || !mayWrite(target))) throw Error::cannotCreate(path);
}

void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync) {
    checkMayCreateFile(path);
    try {
        TemporaryBeside file(path);
        FileSink sink(file.handle());
        write(sink);
        file.commit(sync);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}
