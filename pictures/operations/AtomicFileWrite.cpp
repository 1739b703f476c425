#include "AtomicFileWrite.h"

#include "ByteSink.h"
#include "Error.h"

#include <QFileInfo>
#include <QSaveFile>
#include <new>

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

void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& write) {
    checkMayCreateFile(path);
    try {
        // QSaveFile writes to a temporary beside the target, gives it the
        // target's permissions, follows a symbolic link to the real file,
        // syncs the temporary to the disk before renaming it over the
        // target, and removes it when destroyed without commit().
        QSaveFile file(path);
        // Unbuffered: a full disk is reported by the write that meets it.
        if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            throw Error::cannotCreate(path);
        DeviceSink sink(file);
        write(sink);
        if (!file.commit()) {
            if (file.error() == QFileDevice::WriteError) throw Error::streamWrite();
            throw Error::cannotCreate(path);
        }
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}
