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

// Checks that `path` may be created or replaced, hands `write` a sink on a
// temporary file beside it and, when `write` returns, puts the temporary in
// place of `path` (symbolic links followed to the file the last one names).
// Saves of one file wait for each other (flock). Owner, group, extended
// attributes and permissions carry over; where they cannot, or the file has
// other hard links, the new contents are copied into the file itself behind
// a backup (SaveBackup.h). Backups an earlier save left go to `report`.
// Throws Error::cannotCreate(path), Error::streamWrite(), Error::outOfMemory()
// or what `write` throws; on every failure the file is as it was. The whole
// of what a save does: REPLACING A FILE in findedges(1) (packaging/findedges.1).
void writeFileAtomically(const std::string& path, const std::function<void(ByteSink&)>& write,
                         FileSync sync = FileSync::BeforeReplacing,
                         const BackupReport& report = {});

inline void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& write,
                                FileSync sync = FileSync::BeforeReplacing,
                                const BackupReport& report = {}) {
    writeFileAtomically(QFile::encodeName(path).toStdString(), write, sync, report);
}
