/*
 * Moves bytes between memory and open files by looping over the system's calls until the count is
 * met, the file ends or a call fails. Failures come back as a return value with the reason in
 * errno, so a caller must read errno before another call changes it. copyBytes() lets the kernel
 * copy first and falls back on readAt() and writeAll() from the place reached.
 */
#include "FileHandle.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <unistd.h>
#include <vector>

namespace {

// No file reaches past this offset.
bool beyondFiles(std::uint64_t offset, std::size_t n) {
    constexpr std::uint64_t most = std::uint64_t(std::numeric_limits<off_t>::max());
    // Subtracting after the first test cannot wrap, where offset + n could.
    return offset > most || n > most - offset;
}

} // namespace

ssize_t readAt(int handle, void* out, std::size_t n, std::uint64_t offset) {
    if (beyondFiles(offset, n)) {
        errno = EOVERFLOW;
        return -1;
    }
    auto* bytes = static_cast<char*>(out);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(handle, bytes + done, n - done, off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        // A count of zero is the end of the file, not an error: 100 bytes asked for 40 before the
        // end return 40.
        if (got == 0) break;
        done += std::size_t(got);
    }
    return ssize_t(done);
}

ssize_t readSome(int handle, void* out, std::size_t n) {
    for (;;) {
        const ssize_t got = ::read(handle, out, n);
        if (got >= 0 || errno != EINTR) return got;
    }
}

bool writeAll(int handle, const void* data, std::size_t n, std::uint64_t offset) {
    // AtPosition is the largest 64-bit value, which beyondFiles() would refuse, so only positioned
    // writes are checked against the limit.
    const bool positioned = offset != AtPosition;
    if (positioned && beyondFiles(offset, n)) {
        errno = EFBIG;
        return false;
    }
    const char* bytes = static_cast<const char*>(data);
    for (std::size_t done = 0; done < n;) {
        const ssize_t put = positioned
                                ? ::pwrite(handle, bytes + done, n - done, off_t(offset + done))
                                : ::write(handle, bytes + done, n - done);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A write that returns zero leaves errno unset, so a reason is put there for the
            // caller.
            if (put == 0) errno = ENOSPC;
            return false;
        }
        done += std::size_t(put);
    }
    return true;
}

bool copyBytes(int from, int to, std::uint64_t begin, std::uint64_t end) {
    off_t in = off_t(begin), out = off_t(begin);
    const off_t last = off_t(end);
    while (in < last) {
        // The call moves in and out on by what it copied, so a partial copy only needs another
        // turn.
        const ssize_t n = ::copy_file_range(from, &in, to, &out, std::size_t(last - in), 0);
        if (n > 0) continue;
        if (n == 0) {
            errno = EIO; // the source got shorter on the way
            return false;
        }
        if (errno == EINTR) continue;
        // These mean that this pair of files cannot be copied this way. Since in keeps the
        // progress made, the loop below goes on from there.
        if (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) break;
        return false;
    }
    // Where the system cannot copy between the two, by hand.
    std::vector<char> buffer(std::size_t(1) << 16);
    while (in < last) {
        const std::size_t wanted = std::size_t(std::min<off_t>(last - in, off_t(buffer.size())));
        const ssize_t got = readAt(from, buffer.data(), wanted, std::uint64_t(in));
        if (got <= 0) {
            if (got == 0) errno = EIO;
            return false;
        }
        if (!writeAll(to, buffer.data(), std::size_t(got), std::uint64_t(in))) return false;
        in += got;
    }
    return true;
}

void FileHandle::reset(int handle) noexcept {
    // Given the handle already held, this must not close it, or the object would keep a closed
    // file.
    if (handle_ >= 0 && handle_ != handle) ::close(handle_);
    handle_ = handle;
}

// The handle is released before the system's call, so neither the destructor nor a second close()
// closes a number that may by then belong to another file.
bool FileHandle::close() noexcept {
    if (handle_ < 0) return true;
    // Closed whatever it returns; an interruption is no failure to write.
    const int closed = ::close(release());
    return closed == 0 || errno == EINTR;
}
