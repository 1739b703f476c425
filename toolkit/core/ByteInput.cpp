/*
 * Reads bytes by offset from a block of memory or a file, with a cursor on top that takes fields
 * in order. A regular file or block device is read on demand with pread; anything else, such as a
 * pipe, is first read to its end into a buffer, which readAt then serves through a MemoryInput.
 * readAt gives a short count at the end, which the cursor turns into a stream read error.
 */
#include "ByteInput.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

std::size_t MemoryInput::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= size_) return 0;
    // The check above keeps this subtraction from wrapping: with size_ 100, offset 90 and n 20, 10
    // bytes are copied.
    n = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
    if (n > 0) std::memcpy(out, data_ + offset, n);
    return n;
}

FileInput::FileInput(const std::string& path) {
    handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (handle_ < 0) throw Error::cannotOpen(path, errno);
    struct stat status {};
    if (::fstat(handle_, &status) != 0) {
        // Kept first, because close may overwrite errno.
        const int why = errno;
        ::close(handle_);
        throw Error::cannotOpen(path, why);
    }
    if (S_ISDIR(status.st_mode)) {
        ::close(handle_);
        throw Error::cannotOpen(path, EISDIR);
    }
    if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) {
        size_ = std::uint64_t(std::max<off_t>(status.st_size, 0));
        return;
    }
    // A constructor that throws gets no destructor call, so the handle must be closed here.
    try {
        readWhole(handle_, path);
    } catch (...) {
        ::close(handle_);
        throw;
    }
}

FileInput FileInput::standardInput() {
    FileInput input;
    input.readWhole(STDIN_FILENO, "-");
    return input;
}

FileInput::~FileInput() {
    if (handle_ >= 0) ::close(handle_);
}

FileInput::FileInput(FileInput&& other) noexcept
    : handle_(other.handle_), size_(other.size_), buffered_(other.buffered_),
      buffer_(std::move(other.buffer_)) {
    // Leaves the moved-from object's destructor nothing to close, so the descriptor is closed
    // once.
    other.handle_ = -1;
}

void FileInput::readWhole(int handle, const std::string& name) {
    buffered_ = true;
    try {
        std::size_t used = 0;
        buffer_.resize(1 << 16);
        for (;;) {
            // Growing when full also keeps the count asked for above zero: a read of 0 bytes
            // returns 0 and would pass for the end.
            if (used == buffer_.size()) buffer_.resize(buffer_.size() * 2);
            const ssize_t n = ::read(handle, buffer_.data() + used, buffer_.size() - used);
            if (n < 0) {
                if (errno == EINTR) continue;
                // A name that reads as a file but gives no bytes (a folder
                // on some systems) cannot be opened as a picture either.
                if (errno == EISDIR) throw Error::cannotOpen(name, EISDIR);
                throw Error::streamRead(errno);
            }
            if (n == 0) break;
            used += std::size_t(n);
        }
        buffer_.resize(used);
        buffer_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    size_ = buffer_.size();
}

std::size_t FileInput::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (buffered_) return MemoryInput(buffer_.data(), buffer_.size()).readAt(offset, out, n);
    // No file reaches this far.
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) - n) return 0;
    auto* bytes = static_cast<std::uint8_t*>(out);
    std::size_t done = 0;
    // pread may give fewer bytes than asked before the end, so only 0 stops the loop early.
    while (done < n) {
        const ssize_t got = ::pread(handle_, bytes + done, n - done, off_t(offset + done));
        if (got < 0) {
            if (errno == EINTR) continue;
            throw Error::streamRead(errno);
        }
        if (got == 0) break;
        done += std::size_t(got);
    }
    return done;
}

bool InputCursor::skip(std::uint64_t n) {
    if (n > remaining()) return false;
    position_ += n;
    return true;
}

void InputCursor::read(void* out, std::size_t n) {
    // The position moves only after a full read, so a failed one leaves the cursor where it was.
    if (n > remaining() || input_.readAt(position_, out, n) != n) throw Error::streamRead();
    position_ += n;
}

std::uint16_t InputCursor::u16() {
    std::uint8_t p[2];
    read(p, 2);
    // Low byte first: 0x34 0x12 gives 0x1234.
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t InputCursor::u32() {
    std::uint8_t p[4];
    read(p, 4);
    // Widened before shifting, since a top byte of 0x80 or more would not fit an int shifted by
    // 24.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
