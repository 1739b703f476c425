#include "CarriedAttributes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// The bytes an xattr call of the form call(buffer, size) gives; false
// (errno set) when it fails.
template <class Call> bool readSized(std::vector<char>& bytes, const Call& call) {
    for (int attempt = 0; attempt < 8; ++attempt) {
        const ssize_t size = call(nullptr, 0);
        if (size < 0) return false;
        bytes.resize(std::size_t(size));
        if (size == 0) return true;
        const ssize_t got = call(bytes.data(), bytes.size());
        if (got >= 0) {
            bytes.resize(std::size_t(got));
            return true;
        }
        if (errno != ERANGE) return false; // ERANGE: it grew meanwhile
    }
    return false;
}

std::vector<std::string> namesIn(const std::vector<char>& list) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at < list.size();) {
        const std::size_t length = ::strnlen(list.data() + at, list.size() - at);
        if (length > 0) names.emplace_back(list.data() + at, length);
        at += length + 1;
    }
    return names;
}

// Gives the open file the extended attributes of the file at path and no
// others it can shed.
bool copyAttributes(const std::string& path, int to) {
    std::vector<char> list;
    if (!readSized(list, [&](char* buffer, std::size_t size) {
            return ::llistxattr(path.c_str(), buffer, size);
        }))
        return errno == ENOTSUP;
    const std::vector<std::string> names = namesIn(list);
    std::vector<char> value, present;
    for (const std::string& name : names) {
        if (!readSized(value, [&](char* buffer, std::size_t size) {
                return ::lgetxattr(path.c_str(), name.c_str(), buffer, size);
            })) {
            if (errno == ENODATA || errno == ENOTSUP) continue;
            return false;
        }
        // The same value already (a security label the system gave the new
        // file) needs no right to set it.
        if (readSized(present,
                      [&](char* buffer, std::size_t size) {
                          return ::fgetxattr(to, name.c_str(), buffer, size);
                      }) &&
            present == value)
            continue;
        if (::fsetxattr(to, name.c_str(), value.data(), value.size(), 0) != 0 && errno != ENOTSUP)
            return false;
    }
    std::vector<char> own;
    if (readSized(own,
                  [&](char* buffer, std::size_t size) { return ::flistxattr(to, buffer, size); })) {
        for (const std::string& name : namesIn(own))
            if (std::find(names.begin(), names.end(), name) == names.end())
                ::fremovexattr(to, name.c_str());
    }
    return true;
}

} // namespace

bool carryOverAttributes(const struct stat& old, const std::string& path, int to) {
    struct stat status {};
    if (::fstat(to, &status) != 0) return false;
    if (status.st_uid != old.st_uid || status.st_gid != old.st_gid) {
        // A user who may not give the file away may still give it a group
        // of theirs.
        if (::fchown(to, old.st_uid, old.st_gid) != 0 && ::fchown(to, uid_t(-1), old.st_gid) != 0)
            return false;
        if (::fstat(to, &status) != 0 || status.st_uid != old.st_uid || status.st_gid != old.st_gid)
            return false;
    }
    if (!copyAttributes(path, to)) return false;
    ::fchmod(to, old.st_mode & 07777);
    return true;
}
