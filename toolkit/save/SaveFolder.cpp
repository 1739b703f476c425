/*
 * Keeps one descriptor of the target's folder and makes, links, renames and removes hidden files
 * relative to it, so a folder renamed meanwhile does not divert them. A new file either starts
 * nameless in unnamedFile() and is linked by name(), or is made by the caller's callback in
 * underFreshName() and moved by renameUnlessTaken(); sync() comes after either. The lock from
 * holdAsOwn() is what removeLeftTemporaries() tests before it deletes a leftover. Failing calls
 * leave their reason in errno.
 */
#include "SaveFolder.h"

#include "Error.h"
#include "Paths.h"
#include "TestPoints.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <mutex>
#include <set>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

namespace {

// Shared by the room hiddenStem() reserves, the names hiddenName() makes and the pattern
// isTemporaryName() accepts. Backup numbers, up to 999999, fit the same six bytes.
constexpr int randomLetters = 6;

} // namespace

SaveFolder::SaveFolder(const std::string& path, const std::string& target)
    : folderPath_(folderOf(target)), targetName_(nameOf(target)) {
    folder_.reset(::open(folderPath_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // Set before the O_PATH retry, whose descriptor can be neither listed nor synced.
    readable_ = bool(folder_);
    // A folder the user may write in but not list still takes a save.
    if (!folder_ && errno == EACCES)
        folder_.reset(::open(folderPath_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!folder_) throw Error::cannotCreate(path, errno);
    const long limit = ::fpathconf(folder_.get(), _PC_NAME_MAX);
    if (limit > 0) nameMax_ = limit;
    int flags = 0;
    appendOnly_ = readable_ && ::ioctl(folder_.get(), FS_IOC_GETFLAGS, &flags) == 0 &&
                  (flags & FS_APPEND_FL) != 0;
}

std::string SaveFolder::pathOf(const std::string& name) const {
    return (folderPath_ == "/" ? folderPath_ : folderPath_ + '/') + name;
}

std::string SaveFolder::hiddenStem(const char* word) const {
    const std::string suffix = std::string(".") + word;
    // Off go the leading dot, the suffix, the dash and the letters: with a limit of 255 and
    // "velmora-backup", 255 - 1 - 15 - 1 - 6 leaves 232 bytes of the target's name.
    const long room = nameMax_ - 1 - long(suffix.size()) - 1 - randomLetters;
    std::size_t keep = targetName_.size();
    if (room < long(keep)) {
        keep = room > 0 ? std::size_t(room) : 0;
        // Not in the middle of a UTF-8 sequence.
        while (keep > 0 && (static_cast<unsigned char>(targetName_[keep]) & 0xC0) == 0x80)
            --keep;
    }
    return '.' + targetName_.substr(0, keep) + suffix;
}

std::string SaveFolder::hiddenName(const char* word) const {
    static constexpr char letters[] =
        "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::string name = hiddenStem(word) + '-';
    // The array's closing null is left out of the range, so an index runs from 0 to 61.
    for (int i = 0; i < randomLetters; ++i)
        name += letters[arc4random_uniform(sizeof letters - 1)];
    return name;
}

bool SaveFolder::underFreshName(NamedFile& file, const char* word,
                                const std::function<bool(const std::string&)>& make) const {
    for (int attempt = 0; attempt < 100; ++attempt) {
        const SignalsHeld held;
        // A handler that has removed the names already would never see
        // this one.
        waitWhileSignalEnds();
        file.name = hiddenName(word);
        file.guard = NameRemovedOnSignal(folder_.get(), file.name);
        if (make(file.name)) return true;
        // The reason make() failed decides whether another name is tried and is what the caller
        // reads, so it is put back after the cleanup.
        const int why = errno;
        file.guard.disarm();
        errno = why;
        if (why != EEXIST) break;
    }
    file = {};
    return false;
}

// The kernel drops this lock once the last descriptor of the open file is closed, so a killed
// process leaves its file unlocked.
void SaveFolder::holdAsOwn(int file) {
    ::flock(file, LOCK_EX | LOCK_NB);
}

namespace {

// ".NAME.velmora-XXXXXX", as hiddenName("velmora") makes it.
bool isTemporaryName(const char* name) {
    static constexpr char stem[] = ".velmora-";
    const std::size_t length = std::strlen(name);
    // Nine bytes of stem and six letters make 15; with the leading dot the shortest match has 16,
    // the target's name being cut to nothing.
    const std::size_t tail = sizeof stem - 1 + randomLetters;
    if (name[0] != '.' || length < 1 + tail) return false;
    const char* end = name + length - tail;
    if (std::memcmp(end, stem, sizeof stem - 1) != 0) return false;
    for (const char* c = end + sizeof stem - 1; *c; ++c)
        if (!std::isalnum(static_cast<unsigned char>(*c))) return false;
    return true;
}

} // namespace

void SaveFolder::removeLeftTemporaries() const {
    struct stat status {};
    if (!readable_ || ::fstat(folder_.get(), &status) != 0) return;
    static std::mutex mutex;
    // By its path too: a folder removed and made again may get the same
    // number.
    static std::set<std::tuple<dev_t, ino_t, std::string>> cleaned;
    const std::lock_guard lock(mutex);
    if (!cleaned.insert({status.st_dev, status.st_ino, folderPath_}).second) return;
    // closedir() closes the descriptor it was given, so the scan opens one of its own and folder_
    // stays usable.
    const int listing = ::openat(folder_.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listing < 0) return;
    DIR* entries = ::fdopendir(listing);
    if (!entries) {
        ::close(listing);
        return;
    }
    while (const dirent* entry = ::readdir(entries)) {
        if (!isTemporaryName(entry->d_name)) continue;
        const FileHandle file(
            ::openat(folder_.get(), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        struct stat held {
        }, named{};
        // A save under way holds its lock.
        if (!file || ::fstat(file.get(), &held) != 0 || !S_ISREG(held.st_mode) ||
            ::flock(file.get(), LOCK_EX | LOCK_NB) != 0)
            continue;
        // Between the open and the lock the name may have passed to another file; it is removed
        // only if it still leads to the locked one.
        if (::fstatat(folder_.get(), entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            named.st_dev == held.st_dev && named.st_ino == held.st_ino)
            ::unlinkat(folder_.get(), entry->d_name, 0);
    }
    ::closedir(entries);
}

FileHandle SaveFolder::unnamedFile(mode_t mode) const {
    // Naming one goes through /proc.
    static const bool canName = ::access("/proc/self/fd", X_OK) == 0;
    if (!canName || namedFilesOnlyForTests()) return {};
    return FileHandle(::openat(folder_.get(), ".", O_TMPFILE | O_RDWR | O_CLOEXEC, mode));
}

bool SaveFolder::name(int file, const std::string& name) const {
    const std::string self = "/proc/self/fd/" + std::to_string(file);
    // The /proc entry is a link, which has to be followed to reach the open file. An existing name
    // is never replaced: SaveBackup goes on to its next number on EEXIST.
    return ::linkat(AT_FDCWD, self.c_str(), folder_.get(), name.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

bool SaveFolder::renameUnlessTaken(const std::string& from, const std::string& to) const {
    const int folder = folder_.get();
    if (::renameat2(folder, from.c_str(), folder, to.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL) return false;
    // A file system that cannot be asked that; other saves of the target
    // wait for its lock.
    struct stat status {};
    // Links are not followed, so even a dangling one counts as taken.
    if (::fstatat(folder, to.c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
        errno = EEXIST;
        return false;
    }
    return ::renameat(folder, from.c_str(), folder, to.c_str()) == 0;
}

void SaveFolder::sync() const {
    if (readable_) ::fsync(folder_.get());
}
