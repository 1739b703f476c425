#include "Memory.h"

#include "Error.h"
#include "SystemFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

std::vector<std::string> split(const std::string& text, char by) {
    std::vector<std::string> parts;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(by, from)) != std::string::npos; from = at + 1)
        parts.push_back(text.substr(from, at - from));
    parts.push_back(text.substr(from));
    return parts;
}

// The first number in a small file of /proc or /sys, which one reading
// gives whole; false when there is none (no such file, "max"). opened:
// whether the file was there.
bool firstNumberIn(const char* path, std::uint64_t& value, bool* opened = nullptr) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (opened) *opened = file >= 0;
    if (file < 0) return false;
    char text[128];
    ssize_t n;
    while ((n = ::read(file, text, sizeof text - 1)) < 0 && errno == EINTR) {
    }
    ::close(file);
    if (n <= 0) return false;
    text[n] = '\0';
    unsigned long long number = 0;
    if (std::sscanf(text, "%llu", &number) != 1) return false;
    value = number;
    return true;
}

// The memory the system can hand out, from /proc/meminfo in one reading:
// what it can free (MemAvailable) and the free swap; false when the system
// does not say the first.
bool machineMemory(std::uint64_t& available, std::uint64_t& swapFree) {
    std::string text;
    if (!systemFileText("/proc/meminfo", text)) return false;
    bool found = false;
    swapFree = 0;
    for (const std::string& line : split(text, '\n')) {
        unsigned long long kib = 0;
        if (std::sscanf(line.c_str(), "MemAvailable: %llu", &kib) == 1) {
            available = multiplyBytes(kib, 1024);
            found = true;
        } else if (std::sscanf(line.c_str(), "SwapFree: %llu", &kib) == 1) {
            swapFree = multiplyBytes(kib, 1024);
        }
    }
    return found;
}

// What is left under a resource limit, given what is in use already.
std::uint64_t leftUnder(int resource, std::uint64_t used) {
    rlimit limit{};
    if (::getrlimit(resource, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return Unlimited;
    const std::uint64_t cap = limit.rlim_cur;
    return cap > used ? cap - used : 0;
}

// The process's mapped memory (its address space) and its data, in bytes.
void mappedBytes(std::uint64_t& mapped, std::uint64_t& data) {
    mapped = data = 0;
    std::string text;
    if (!systemFileText("/proc/self/statm", text)) return;
    unsigned long long size = 0, resident = 0, shared = 0, code = 0, library = 0, dataPages = 0;
    if (std::sscanf(text.c_str(), "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &code,
                    &library, &dataPages) == 6) {
        const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
        mapped = multiplyBytes(size, page);
        data = multiplyBytes(dataPages, page);
    }
}

// The lines of a small text file; none when it cannot be read.
std::vector<std::string> linesOf(const std::string& path) {
    std::string text;
    if (!systemFileText(path.c_str(), text) || text.empty()) return {};
    if (text.back() == '\n') text.pop_back();
    return split(text, '\n');
}

// A number from a memory.stat file: the value of key; 0 when there is none.
std::uint64_t statValue(const std::string& path, const std::string& key) {
    for (const std::string& line : linesOf(path))
        if (line.size() > key.size() && line.compare(0, key.size(), key) == 0 &&
            line[key.size()] == ' ')
            return std::strtoull(line.c_str() + key.size() + 1, nullptr, 10);
    return 0;
}

// A control group hierarchy that limits memory: where it is mounted, the
// folder of the file system that mount shows, and the process's group in it.
struct MemoryHierarchy {
    bool version2;
    std::string mountPoint;
    std::string mountRoot;
    std::string group;
};

// The process's memory hierarchies, from the lines of /proc/self/cgroup and
// the mounts.
std::vector<MemoryHierarchy> memoryHierarchies(const std::string& root,
                                               const std::vector<std::string>& groups) {
    std::vector<MemoryHierarchy> found;
    std::string groupV1, groupV2;
    bool inV1 = false, inV2 = false;
    for (const std::string& line : groups) {
        // hierarchy:controllers:path, the path itself possibly with colons.
        const std::size_t first = line.find(':');
        const std::size_t second = first == std::string::npos ? first : line.find(':', first + 1);
        if (second == std::string::npos) continue;
        const std::string controllers = line.substr(first + 1, second - first - 1);
        const std::string path = line.substr(second + 1);
        if (line.compare(0, first, "0") == 0 && controllers.empty()) {
            groupV2 = path;
            inV2 = true;
        }
        for (const std::string& controller : split(controllers, ','))
            if (controller == "memory") {
                groupV1 = path;
                inV1 = true;
            }
    }
    for (const std::string& line : linesOf(root + "/proc/self/mountinfo")) {
        // id parent major:minor root mount-point options [tags] - type source super-options
        const std::vector<std::string> fields = split(line, ' ');
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
        const std::string& type = dash[1];
        const std::vector<std::string> options = split(dash[3], ',');
        const bool memory = std::find(options.begin(), options.end(), "memory") != options.end();
        if (type == "cgroup2" && inV2)
            found.push_back({true, fields[4], fields[3], groupV2});
        else if (type == "cgroup" && memory && inV1)
            found.push_back({false, fields[4], fields[3], groupV1});
    }
    return found;
}

// The group's folder as this process sees it: the group's path below the
// folder the mount shows; the mount itself where the group lies outside it
// (a container that sees only its own group).
std::string groupFolder(const std::string& root, const MemoryHierarchy& h) {
    std::string below = h.group;
    if (h.mountRoot != "/") {
        if (below.compare(0, h.mountRoot.size(), h.mountRoot) == 0 &&
            (below.size() == h.mountRoot.size() || below[h.mountRoot.size()] == '/'))
            below = below.substr(h.mountRoot.size());
        else
            below.clear();
    }
    while (!below.empty() && below.back() == '/')
        below.pop_back();
    return root + h.mountPoint + below;
}

// A limit this high is none: cgroup v1 shows "no limit" as 2^63 less a
// page, and no machine has memory near it.
constexpr std::uint64_t NoLimitFrom = std::uint64_t(1) << 62;

// A group whose limit counts: its files.
struct LimitFiles {
    std::string limit;
    std::string usage;
    std::string stat;
    const char* inactiveKey;
    // Whether the limit file was there when the groups were found.
    bool seen = false;
};

// The groups found for the process's groups (the text of
// /proc/self/cgroup) under a root, kept from one check to the next: the
// mounts are read again only when the process has moved to other groups or
// a group's limit can no longer be read (a group removed, a hierarchy
// mounted again).
struct FoundGroups {
    std::mutex mutex;
    bool found = false;
    std::string root;
    std::string groups;
    std::vector<LimitFiles> files;
};

std::vector<LimitFiles> limitFilesOf(const std::string& root, const std::string& groups) {
    std::string text = groups;
    if (!text.empty() && text.back() == '\n') text.pop_back();
    std::vector<LimitFiles> files;
    for (const MemoryHierarchy& h :
         memoryHierarchies(root, text.empty() ? std::vector<std::string>{} : split(text, '\n'))) {
        const std::string mount = root + h.mountPoint;
        // The group and every group above it, up to the mount.
        for (std::string folder = groupFolder(root, h);;) {
            files.push_back({folder + (h.version2 ? "/memory.max" : "/memory.limit_in_bytes"),
                             folder + (h.version2 ? "/memory.current" : "/memory.usage_in_bytes"),
                             folder + "/memory.stat",
                             h.version2 ? "inactive_file" : "total_inactive_file"});
            if (folder.size() <= mount.size()) break;
            folder.resize(folder.rfind('/'));
        }
    }
    return files;
}

// What the groups leave; false when a limit read before can no longer be.
bool leftUnderGroups(std::vector<LimitFiles>& files, bool first, std::uint64_t& left) {
    left = Unlimited;
    for (LimitFiles& f : files) {
        std::uint64_t limit = 0, usage = 0;
        bool there = false;
        const bool limited = firstNumberIn(f.limit.c_str(), limit, &there);
        if (first) f.seen = there;
        if (!there && f.seen) return false;
        if (!limited || limit >= NoLimitFrom) continue;
        if (!firstNumberIn(f.usage.c_str(), usage)) continue;
        // The page cache of files no longer in use is given up before the
        // group's limit is reached.
        const std::uint64_t cache = statValue(f.stat, f.inactiveKey);
        const std::uint64_t used = usage - std::min(usage, cache);
        left = std::min(left, limit > used ? limit - used : 0);
    }
    return true;
}

} // namespace

std::uint64_t controlGroupMemoryLeft(const std::string& root) {
    static FoundGroups* const kept = new FoundGroups;
    std::string groups;
    systemFileText((root + "/proc/self/cgroup").c_str(), groups);
    const std::lock_guard lock(kept->mutex);
    bool first = !kept->found || kept->root != root || kept->groups != groups;
    for (;;) {
        if (first) {
            kept->files = limitFilesOf(root, groups);
            kept->root = root;
            kept->groups = groups;
            kept->found = true;
        }
        std::uint64_t left = Unlimited;
        if (leftUnderGroups(kept->files, first, left) || first) return left;
        first = true;
    }
}

std::uint64_t memoryAvailable() {
    std::uint64_t mapped = 0, data = 0;
    mappedBytes(mapped, data);
    std::uint64_t left = std::min(leftUnder(RLIMIT_AS, mapped), leftUnder(RLIMIT_DATA, data));

    std::uint64_t available = 0, swapFree = 0;
    if (machineMemory(available, swapFree)) left = std::min(left, addBytes(available, swapFree));
    return std::min(left, controlGroupMemoryLeft());
}

void requireMemory(std::uint64_t bytes) {
    if (bytes > memoryAvailable()) throw Error::outOfMemory();
}

void MemoryAccount::take(std::uint64_t bytes) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t after = addBytes(taken_, bytes);
    if (after > cap_) throw Error::outOfMemory();
    if (after > granted_) {
        // A mebibyte or a quarter of what is held, whichever is more, but
        // never past the cap.
        constexpr std::uint64_t Step = std::uint64_t(1) << 20;
        const std::uint64_t ahead =
            std::min(std::max(after - granted_, std::max(Step, granted_ / 4)), cap_ - granted_);
        requireMemory(ahead);
        granted_ += ahead;
    }
    taken_ = after;
}
