#include "Memory.h"

#include "Error.h"

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr std::uint64_t Unlimited = std::numeric_limits<std::uint64_t>::max();

// The first number in a small file of /proc or /sys; false when there is
// none (no such file, "max").
bool firstNumberIn(const char* path, std::uint64_t& value) {
    std::FILE* file = std::fopen(path, "re");
    if (!file) return false;
    unsigned long long n = 0;
    const bool read = std::fscanf(file, "%llu", &n) == 1;
    std::fclose(file);
    if (read) value = n;
    return read;
}

// The memory the system can hand out, from /proc/meminfo in one reading:
// what it can free (MemAvailable) and the free swap; false when the system
// does not say the first.
bool machineMemory(std::uint64_t& available, std::uint64_t& swapFree) {
    std::FILE* file = std::fopen("/proc/meminfo", "re");
    if (!file) return false;
    bool found = false;
    swapFree = 0;
    char line[256];
    while (std::fgets(line, sizeof line, file)) {
        unsigned long long kib = 0;
        if (std::sscanf(line, "MemAvailable: %llu", &kib) == 1) {
            available = multiplyBytes(kib, 1024);
            found = true;
        } else if (std::sscanf(line, "SwapFree: %llu", &kib) == 1) {
            swapFree = multiplyBytes(kib, 1024);
        }
    }
    std::fclose(file);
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
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file) return;
    unsigned long long size = 0, resident = 0, shared = 0, text = 0, library = 0, dataPages = 0;
    if (std::fscanf(file, "%llu %llu %llu %llu %llu %llu", &size, &resident, &shared, &text,
                    &library, &dataPages) == 6) {
        const std::uint64_t page = std::uint64_t(::sysconf(_SC_PAGESIZE));
        mapped = multiplyBytes(size, page);
        data = multiplyBytes(dataPages, page);
    }
    std::fclose(file);
}

} // namespace

std::uint64_t memoryAvailable() {
    std::uint64_t mapped = 0, data = 0;
    mappedBytes(mapped, data);
    std::uint64_t left = std::min(leftUnder(RLIMIT_AS, mapped), leftUnder(RLIMIT_DATA, data));

    std::uint64_t available = 0, swapFree = 0;
    if (machineMemory(available, swapFree)) left = std::min(left, addBytes(available, swapFree));
    // A control group's limit (cgroup v2), as in a container.
    std::uint64_t groupLimit = 0, groupUsed = 0;
    if (firstNumberIn("/sys/fs/cgroup/memory.max", groupLimit) &&
        firstNumberIn("/sys/fs/cgroup/memory.current", groupUsed))
        left = std::min(left, groupLimit > groupUsed ? groupLimit - groupUsed : 0);
    return left;
}

void requireMemory(std::uint64_t bytes) {
    if (bytes > memoryAvailable()) throw Error::outOfMemory();
}
