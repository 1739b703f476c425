// The folder a save writes in, open for the files it keeps beside its
// target, and the hidden names it gives them: ".NAME.WORD-XXXXXX", NAME
// being the target's name, cut short (at a character's start) where the
// whole would not fit in a file name, XXXXXX six random letters or digits
// (or what else the caller puts after ".NAME.WORD", in as many bytes).
#pragma once

#include "FileHandle.h"
#include "SignalGuards.h"

#include <functional>
#include <string>
#include <sys/types.h>

// A file of the save's own in the folder, while it has a name there: the
// name, and its entry in the table of names removed on a signal.
struct NamedFile {
    std::string name;
    NameRemovedOnSignal guard;
};

class SaveFolder {
public:
    // The folder of target, a path with no links on the way. Throws
    // Error::cannotCreate(path) when it cannot be opened.
    SaveFolder(const std::string& path, const std::string& target);

    int handle() const { return folder_.get(); }
    const std::string& targetName() const { return targetName_; }
    // A name in the folder as a path.
    std::string pathOf(const std::string& name) const;
    // Whether names may be added to it but none taken away (chattr +a).
    bool appendOnly() const { return appendOnly_; }

    // ".NAME.WORD", NAME cut so that seven bytes more still fit.
    std::string hiddenStem(const char* word) const;
    // The stem and "-XXXXXX".
    std::string hiddenName(const char* word) const;
    // Has make(name) create a file under a new hidden name, trying other
    // names while the one tried is taken; false (errno set, no name kept)
    // when make() fails otherwise. The name is in the table of those
    // removed on a signal before the file is made, and the signals wait
    // while it is made, so that no moment is left where it would stay.
    bool underFreshName(NamedFile& file, const char* word,
                        const std::function<bool(const std::string&)>& make) const;

    // A file of the save's own, under a hidden name or about to get one,
    // is locked (flock) while the save holds it open: one that a killed
    // run left is then told from one a save under way holds.
    static void holdAsOwn(int file);
    // Removes the temporaries ".NAME.velmora-XXXXXX" that runs killed on
    // the way (SIGKILL, a crash) left in the folder, which no save holds
    // any longer: once a process, at its first save into the folder.
    void removeLeftTemporaries() const;

    // A new file in the folder without a name, where the system has them
    // (O_TMPFILE, named through /proc); none (an empty handle) elsewhere.
    FileHandle unnamedFile(mode_t mode) const;
    // Gives such a file a name; false (errno set, EEXIST for a name that
    // is taken) when it cannot.
    bool name(int file, const std::string& name) const;

    // Renames one of its names to another unless that is taken (EEXIST);
    // false (errno set) otherwise.
    bool renameUnlessTaken(const std::string& from, const std::string& to) const;
    // Makes its new names last through a crash of the system, where it can.
    void sync() const;

private:
    FileHandle folder_;
    std::string folderPath_;
    std::string targetName_;
    long nameMax_ = 255;
    bool readable_ = false;
    bool appendOnly_ = false;
};
