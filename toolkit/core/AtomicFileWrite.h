// Writing a file so that a failure never costs the user the file that was
// there before: the bytes go to a temporary file in the same folder, which
// takes the target's place only once it is complete.
#pragma once

#include <QFile>
#include <QString>
#include <functional>
#include <string>

class ByteSink;

// When the new file is on the disk: before it takes the old one's place
// (a sync, so that even a power cut right after leaves one of the two
// whole), or whenever the system writes its cache out, as after a plain
// copy (a crash of the system, not of the program, may then lose it).
enum class FileSync { BeforeReplacing, BySystem };

// Checks that `path` may be created or replaced, then hands `write` a sink
// on a temporary file beside it and, when `write` returns, puts the
// temporary in place of `path`. The replaced file's permissions carry over;
// a new file gets the usual ones (read and write for all, less the umask).
// A symbolic link is followed: the file it points to is replaced.
//
// Throws Error::cannotCreate(path) when the file may not be created or
// replaced (no such folder, no right to write in it, a read-only file, a
// folder of that name; a file or folder with no write bit at all counts as
// read-only, for root too), Error::streamWrite() when the bytes cannot all be
// written, Error::outOfMemory() when memory runs out, and whatever `write`
// throws. On every failure the file at `path` is left as it was and no
// temporary remains.
//
// The path is in the system's encoding (UTF-8) and is quoted so in the
// message; the QString form below is for callers that hold one.
void writeFileAtomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync = FileSync::BeforeReplacing);

inline void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& write,
                                FileSync sync = FileSync::BeforeReplacing) {
    writeFileAtomically(QFile::encodeName(path).toStdString(), write, sync);
}
