// How much memory a picture may take, decided before it is taken.
//
// A source works out what a picture of the size it is about to hand on
// will cost: its own buffers, plus what every sink after it takes for that
// format (RowSink::memoryFor). It then asks requireMemory() for the sum, so
// that a picture too large for the process fails with "Out of memory" at
// once rather than after minutes of decoding and gigabytes of paging.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>
#include <string>

// What a header's word alone buys: beyond this much memory in all, the
// file must back its claim with bytes (the readers say how), and a stream
// that cannot be read at a place (a pipe, a device) is held in memory only
// up to this size. 256 MiB is a 24-bit picture of about 89 megapixels
// through the program's rows; any complete file passes on its own bytes.
inline constexpr std::uint64_t UnbackedClaimBytes = std::uint64_t(256) << 20;

inline std::uint64_t addBytes(std::uint64_t a, std::uint64_t b) {
    std::uint64_t sum;
    if (__builtin_add_overflow(a, b, &sum)) return std::numeric_limits<std::uint64_t>::max();
    return sum;
}

inline std::uint64_t multiplyBytes(std::uint64_t a, std::uint64_t b) {
    std::uint64_t product;
    if (__builtin_mul_overflow(a, b, &product)) return std::numeric_limits<std::uint64_t>::max();
    return product;
}

// The memory this process can still take: the least of what its limits
// leave (address space and data, less what it has mapped already), what
// its control group's memory limit leaves, and what the machine has
// available (memory the system can free, plus free swap).
std::uint64_t memoryAvailable();

// What the process's control groups leave of their memory limits (cgroup v2
// memory.max, v1 memory.limit_in_bytes), for its own group and every group
// above it, less what each uses beyond the cache of files no longer in
// use; no limit where there is none. root is put in front of every path
// read (/proc/self/cgroup, /proc/self/mountinfo and the groups' folders).
std::uint64_t controlGroupMemoryLeft(const std::string& root = {});

// Throws Error::outOfMemory() when bytes is more than memoryAvailable().
void requireMemory(std::uint64_t bytes);

// No cap beyond what the process can have.
inline constexpr std::uint64_t NoMemoryCap = std::numeric_limits<std::uint64_t>::max();

// Memory taken piece by piece as a picture calls for it (the rows the edge
// pass holds back), each piece counted before it is taken: against a cap on
// all the account takes, and against what the process can still have. The
// process is asked a mebibyte or more at a time, so that small pieces cost
// no look at the system each. Threads may share an account.
class MemoryAccount {
public:
    explicit MemoryAccount(std::uint64_t cap = NoMemoryCap) : cap_(cap) {}

    // Before bytes more are taken: throws Error::outOfMemory() when they
    // would pass the cap or the process cannot have them.
    void take(std::uint64_t bytes);
    // bytes taken before are given back.
    void give(std::uint64_t bytes) {
        const std::lock_guard lock(mutex_);
        taken_ -= std::min(bytes, taken_);
    }
    std::uint64_t taken() const {
        const std::lock_guard lock(mutex_);
        return taken_;
    }
    std::uint64_t cap() const { return cap_; }

private:
    mutable std::mutex mutex_;
    std::uint64_t cap_;
    std::uint64_t taken_ = 0;
    // What the process was asked for so far, taken or not.
    std::uint64_t granted_ = 0;
};
