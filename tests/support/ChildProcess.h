// Tests that change what a process may have run in a child process of
// their own, so that the test program goes on as it was.
#pragma once

#include <cstdint>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace test_support {

// Runs body in a child process; gives the status it exits with, -1 when it
// did not exit (a crash).
template <class Body> int exitStatusInChild(const Body& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) ::_exit(body());
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Limits the process's address space to what it maps now and room bytes
// more; false when it cannot.
inline bool limitAddressSpaceToRoomFor(std::uint64_t room) {
    unsigned long long pages = 0;
    std::FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return false;
    const bool read = std::fscanf(statm, "%llu", &pages) == 1;
    std::fclose(statm);
    const rlim_t limit = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + rlim_t(room);
    const rlimit both{limit, limit};
    return read && ::setrlimit(RLIMIT_AS, &both) == 0;
}

} // namespace test_support
