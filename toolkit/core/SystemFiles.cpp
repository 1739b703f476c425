/*
 * Collects a file's text with plain system calls in blocks of 4096 bytes until a read gives
 * nothing, repeating a read that a signal interrupted.
 */
#include "SystemFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

bool systemFileText(const char* path, std::string& text) {
    const int file = ::open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    text.clear();
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(file, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, std::size_t(n));
    }
    ::close(file);
    return true;
}
