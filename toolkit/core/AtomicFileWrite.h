// Writing a file so that a failure never costs the user the file that was
// there before: the bytes go to a temporary file in the same folder, which
// takes the target's place only once it is complete, and the replaced
// file's owner, group, permissions and extended attributes go with it.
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
// temporary in place of `path`. The replaced file's owner and group (where
// the system lets the user give them), extended attributes (access control
// lists among them) and permissions carry over; a new file gets the usual
// ones (read and write for all, less the umask).
//
// Where the owner or group cannot be kept, or the file has other hard
// links, the complete new contents are instead copied into the file itself,
// which so stays the same file: its old contents first go to a hidden
// backup beside it, ".NAME.velmora-backup-XXXXXX", which is removed once
// the new ones are on the disk and, should writing them fail, puts the old
// ones back. This path always waits for the disk.
//
// Symbolic links are followed, one by one: the file the last one names is
// replaced, or created when it does not exist yet but its folder does (a
// link is never replaced by a file).
//
// The temporary has no name where the file system allows that (O_TMPFILE);
// elsewhere it is ".NAME.velmora-XXXXXX" beside the target, NAME cut short
// where the whole would not fit in a file name. Such a temporary is
// removed when SIGINT, SIGTERM or SIGHUP ends the program (the first save
// that names a file installs handlers for those the program does not
// ignore; a handler of the program's own still runs after), so only a
// SIGKILL or a crash leaves one behind. A backup is removed so only until
// the file starts being overwritten: from then on it may be the one whole
// copy, and it stays whatever ends the program.
// For tests: VFE_TEST_NO_TMPFILE=1 in the environment makes every save
// take a named temporary.
//
// Throws Error::cannotCreate(path) when the file may not be created or
// replaced (no such folder, a link into one, links in a circle, no right to
// write in it, a read-only file, a folder of that name; a file or folder
// with no write bit at all counts as read-only, for root too),
// Error::streamWrite() when the bytes cannot all be written,
// Error::outOfMemory() when memory runs out, and whatever `write` throws.
// On every failure the file at `path` is left as it was and no temporary
// remains; should putting a file's old contents back after a failed
// in-place write fail too, the error names the backup that holds them.
//
// The path is in the system's encoding (UTF-8) and is quoted so in the
// message; the QString form below is for callers that hold one.
// The file a save to path writes: the path itself when it is no symbolic
// link, else what the last link of the chain names, whether or not that
// exists yet. A link's relative target counts from the link's own folder.
// Throws Error::cannotCreate(path) for a chain that does not end (ELOOP) or
// a link that cannot be read.
std::string endOfLinks(const std::string& path);

void writeFileAtomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync = FileSync::BeforeReplacing);

inline void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& write,
                                FileSync sync = FileSync::BeforeReplacing) {
    writeFileAtomically(QFile::encodeName(path).toStdString(), write, sync);
}
