// Writing a file so that a failure, a second save at the same moment or a
// signal never costs the user the file that was there before: the bytes go
// to a temporary file in the same folder, which takes the target's place
// only once it is complete.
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

// Gets the full path of a backup found beside the target that may hold the
// only whole copy of what the file held before an earlier save of it was
// interrupted (Error::interruptedSave() words it for the user).
using BackupReport = std::function<void(const std::string& backup)>;

// Checks that `path` may be created or replaced, then hands `write` a sink
// on a temporary file beside it and, when `write` returns, puts the
// temporary in place of `path`.
//
// Saves of one file wait for each other: each holds an exclusive lock
// (flock) on the file while it puts the new one in place, so two at once
// leave the whole of one of them, never a mix.
//
// The replaced file's owner and group (where the system lets the user give
// them), extended attributes (access control lists among them) and
// permissions carry over; a new file gets the usual ones (read and write
// for all, less the umask).
//
// Where the owner or group cannot be kept, or the file has other hard
// links, the complete new contents are instead copied into the file itself,
// which so stays the same file. Its old contents first go to a backup
// beside it, ".NAME.velmora-backup-1" (SaveBackup.h), complete and on the
// disk before it takes that name. SIGINT, SIGTERM and SIGHUP wait while the
// file is overwritten and take their course once it is whole; the backup is
// removed once the new contents are on the disk and, should writing them
// fail, puts the old ones back. Only a SIGKILL, a crash or a power cut
// while the file is overwritten leaves it part old, part new, with the
// backup beside it. This path always waits for the disk.
//
// A backup a save finds beside the file goes to `report`, unless it is spare
// (the file holds what it was to get, or the backup's own contents); spare
// ones are removed once the save has succeeded.
//
// Symbolic links are followed, one by one: the file the last one names is
// replaced, or created when it does not exist yet but its folder does (a
// link is never replaced by a file).
//
// The temporary has no name where the file system allows that (O_TMPFILE),
// and a new file is given its name without a rename, so a folder that
// takes names but lets none go (chattr +a) takes a new file; a file cannot
// be replaced there, and the save is refused before anything is written.
// Elsewhere the temporary is ".NAME.velmora-XXXXXX" beside the target,
// NAME cut short where the whole would not fit in a file name, and removed
// when SIGINT, SIGTERM or SIGHUP ends the program (SignalGuards.h), so
// only a SIGKILL or a crash leaves one behind. A backup is removed so only
// until the file starts being overwritten: from then on it may be the one
// whole copy, and it stays whatever ends the program.
//
// Throws Error::cannotCreate(path) with the system's reason when the file
// may not be created or replaced (no such folder, a link into one, links in
// a circle, no right to write in it, a read-only file or file system, a
// folder of that name, a file the folder's append-only attribute keeps; a
// file or folder with no write bit at all counts as read-only, for root
// too), Error::streamWrite() when the bytes cannot all be written,
// Error::outOfMemory() when memory runs out, and whatever `write` throws.
// On every failure the file at `path` is left as it was and no temporary
// remains; should putting a file's old contents back after a failed
// in-place write fail too, the error (Error::oldContentsKeptIn()) names the
// backup that holds them.
//
// The path is in the system's encoding (UTF-8) and is quoted so in the
// message; the QString form below is for callers that hold one.
void writeFileAtomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync = FileSync::BeforeReplacing,
                         const BackupReport& report = {});

inline void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& write,
                                FileSync sync = FileSync::BeforeReplacing,
                                const BackupReport& report = {}) {
    writeFileAtomically(QFile::encodeName(path).toStdString(), write, sync, report);
}
