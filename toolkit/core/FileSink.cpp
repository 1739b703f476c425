/*
 * Puts bytes on open descriptors, at a given place or in sequence, and keeps scratch data in a
 * file without a name. Both sinks loop until the system has taken the whole block, since one call
 * may take only part of it, and turn a failed call into Error::streamWrite. What a temporary file
 * holds reaches a sink through copyTo, front to back, which suits a sink that can only append.
 */
#include "FileSink.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

void FileSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    // The first test keeps the subtraction in the second from wrapping; together they make every
    // off_t cast below fit.
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) ||
        size > std::uint64_t(std::numeric_limits<off_t>::max()) - offset)
        throw Error::streamWrite();
    const char* p = static_cast<const char*>(data);
    std::uint64_t at = offset;
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::pwrite(handle_, p, left, off_t(at));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            // A call that takes nothing sets no errno, so it is reported as a full disk rather
            // than tried for ever.
            throw Error::streamWrite(n < 0 ? errno : ENOSPC);
        }
        p += n;
        left -= std::size_t(n);
        at += std::uint64_t(n);
    }
    // Filling in earlier bytes does not move the end: with end_ at 100, 20 bytes at 40 leave it at
    // 100.
    end_ = std::max(end_, at);
}

void StreamSink::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::write(handle_, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            throw Error::streamWrite(n < 0 ? errno : ENOSPC);
        }
        p += n;
        left -= std::size_t(n);
    }
    end_ += size;
}

void StreamSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    // A stream cannot go back or leave a gap, so the one place accepted is the current end.
    if (offset != end_) throw Error::streamWrite(ESPIPE);
    write(data, size);
}

TemporaryFile::TemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    handle_ = ::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (handle_ >= 0) return;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = std::string(folder) + "/.findedges-XXXXXX";
    // The call writes the chosen name over the X's, and the unlink below needs that name.
    handle_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (handle_ < 0) throw Error::cannotCreateTemporary(folder, errno);
    ::unlink(name.c_str());
}

TemporaryFile::~TemporaryFile() {
    if (handle_ >= 0) ::close(handle_);
}

void TemporaryFile::copyTo(ByteSink& sink, std::uint64_t size) const {
    std::vector<char> buffer(std::size_t(1) << 20);
    for (std::uint64_t at = 0; at < size;) {
        // The last piece is cut to what is left: 2.5 MiB goes as 1, 1 and 0.5 MiB.
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), size - at));
        const ssize_t n = ::pread(handle_, buffer.data(), want, off_t(at));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            throw Error::streamRead(n < 0 ? errno : 0);
        }
        sink.write(buffer.data(), std::size_t(n));
        at += std::uint64_t(n);
    }
}
