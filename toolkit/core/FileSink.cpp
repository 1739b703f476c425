/*
 * Puts blocks on an open file, looping because one system call may take less than asked. end_
 * moves only once a whole block is out, so a failed write leaves it as it was.
 */
#include "FileSink.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>

void FileSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    // Tested by subtraction, since offset + size could wrap around.
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) ||
        size > std::uint64_t(std::numeric_limits<off_t>::max()) - offset)
        throw Error::streamWrite();
    const char* p = static_cast<const char*>(data);
    std::uint64_t at = offset;
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::pwrite(handle_, p, left, off_t(at));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            throw Error::streamWrite(n < 0 ? errno : ENOSPC);
        }
        p += n;
        left -= std::size_t(n);
        at += std::uint64_t(n);
    }
    // Rewriting earlier bytes keeps the end: with 1000 written, 4 bytes at 0 leave it at 1000.
    end_ = std::max(end_, at);
}

void StreamSink::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::write(handle_, p, left);
        if (n <= 0) {
            // A signal before any byte went out is no failure; the call is repeated.
            if (n < 0 && errno == EINTR) continue;
            throw Error::streamWrite(n < 0 ? errno : ENOSPC);
        }
        p += n;
        left -= std::size_t(n);
    }
    end_ += size;
}

void StreamSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset != end_) throw Error::streamWrite(ESPIPE);
    write(data, size);
}
