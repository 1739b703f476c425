// The copy of a file's old contents that a save writing into the file
// itself keeps beside it while it overwrites it, and what later saves and
// opens make of one they find.
//
// A backup is named ".NAME.velmora-backup-1" (-2, -3 where earlier ones
// are still there; NAME cut short as SaveFolder says), and a file of that
// name is always complete: the copy is made under no name (or a temporary
// one), written to the disk, and only then named. It notes, in an extended
// attribute where the file system keeps them, the file it belongs to and
// the size and digest of the contents that file is to get, so that one
// found later tells whether the file got them whole: if so, or if the file
// still holds the backup's own contents, nothing of the user's is in the
// backup alone and it is spare.
#pragma once

#include "FileHandle.h"
#include "SaveFolder.h"

#include <cstdint>
#include <string>
#include <vector>

struct FoundBackup {
    std::string name;
    bool spare = false;
};

// The backups of the folder's target. file: the target open for reading,
// or -1 when there is none.
std::vector<FoundBackup> backupsOf(const SaveFolder& folder, int file);

// For an open: the backups beside the file at path (links followed) that
// may hold the only whole copy of what it held before a save of it was
// interrupted, as full paths.
std::vector<std::string> interruptedSaveBackups(const std::string& path);

class SaveBackup {
public:
    // Copies the first oldSize bytes of file into a new backup in folder,
    // noting the newSize bytes of newContents as what file is to get.
    // Throws Error::cannotCreate(path) when it cannot be made or named,
    // Error::streamWrite() when it cannot be written whole.
    SaveBackup(const std::string& path, const SaveFolder& folder, int file, std::uint64_t oldSize,
               int newContents, std::uint64_t newSize);
    // Removed unless kept.
    ~SaveBackup();
    SaveBackup(const SaveBackup&) = delete;
    SaveBackup& operator=(const SaveBackup&) = delete;

    int handle() const { return copy_.get(); }
    std::string path() const { return folder_.pathOf(named_.name); }
    // From now on a signal leaves it where it is: the file is about to be
    // overwritten. False when a signal's handler has removed it already.
    bool keep();
    // Removes it: the file is whole.
    void remove();

private:
    const SaveFolder& folder_;
    FileHandle copy_;
    NamedFile named_;
    bool kept_ = false;
};
