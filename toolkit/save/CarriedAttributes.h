// What a file that takes another's place carries over from it: owner,
// group, extended attributes (access control lists among them) and
// permissions, so that the user sees the same file with new contents.
#pragma once

#include <string>
#include <sys/stat.h>

// Gives the open file `to` the owner, group, extended attributes and
// permissions of the file at path, whose status is old, in that order: a
// change of owner clears the set-id bits, and setting an access control
// list sets the group's bits. Attributes the new file got on its own (one
// inherited from the folder) and the old one lacks are shed. False when
// the owner, the group or an attribute cannot be had; an attribute the
// file system takes none of, and permissions it cannot keep whole (a FAT
// stick), do not count.
bool carryOverAttributes(const struct stat& old, const std::string& path, int to);
