// Paths as the system's bytes: the folder and the name of one, the file a
// chain of symbolic links ends at, and one spelling for the many a path
// may take.
#pragma once

#include <string>

// What comes before the last slash ("." for a bare name, "/" for a name
// at the root) and what comes after it.
std::string folderOf(const std::string& path);
std::string nameOf(const std::string& path);

// The file a save to path writes: the path itself when it is no symbolic
// link, else what the last link of the chain names, whether or not that
// exists yet. A link's relative target counts from the link's own folder.
// Throws Error::cannotCreate(path) for a chain that does not end (ELOOP) or
// a link that cannot be read.
std::string endOfLinks(const std::string& path);

// The same file by its full path with no links on the way, where it
// exists; the path itself otherwise.
std::string realPathOf(const std::string& path);

// The path with "." steps and repeated slashes taken out, so that two
// spellings of one name compare equal.
std::string plainPath(const std::string& path);
