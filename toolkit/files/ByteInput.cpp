/*
 * Gives bytes by offset from memory, from a file or from a stream that cannot be read at a place,
 * with cursors that keep a position on top. FileInput settles the way when it takes its handle:
 * regular files and block devices are read in place, and anything else is refused or read whole
 * into a buffer that readAt() then serves. A read by offset may come back short at the end;
 * InputCursor::read turns that into an error, while ByteCursor passes the count on.
 */
#include "ByteInput.h"

#include "ByteOrder.h"
#include "Error.h"
#include "Memory.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

std::size_t MemoryInput::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (offset >= size_) return 0;
    // Cannot wrap, as the offset is below the size here. With 10 bytes held, 4 asked for at 8 give
    // 2.
    n = std::size_t(std::min<std::uint64_t>(n, size_ - offset));
    if (n > 0) std::memcpy(out, data_ + offset, n);
    return n;
}

std::size_t BufferedInput::readAt(std::uint64_t offset, void* out, std::size_t n) {
    // A read this large gains nothing from a copy through the block, and the block held stays
    // valid.
    if (n >= BlockBytes) return input_.readAt(offset, out, n);
    // Compared as differences so that a huge offset cannot wrap. With 500 bytes held from 1000, 20
    // bytes at 1490 do not fit the 10 left, so a new block is read from 1490.
    const bool inBlock = offset >= blockStart_ && offset - blockStart_ <= blockBytes_ &&
                         n <= blockBytes_ - (offset - blockStart_);
    if (!inBlock) {
        if (!block_) block_ = std::make_unique<std::uint8_t[]>(BlockBytes);
        // Emptied before the read: should it throw, the old bytes must not pass for those at the
        // new offset.
        blockBytes_ = 0;
        blockStart_ = offset;
        blockBytes_ = input_.readAt(offset, block_.get(), BlockBytes);
    }
    const std::size_t from = std::size_t(offset - blockStart_);
    const std::size_t got = std::min(n, blockBytes_ - std::min(from, blockBytes_));
    if (got > 0) std::memcpy(out, block_.get() + from, got);
    return got;
}

FileInput::FileInput(const std::string& path, NonRegularFiles nonRegular) {
    // Not waiting for a FIFO's writer where it is to be refused anyway;
    // the flag means nothing to a regular file.
    const int flags = nonRegular == NonRegularFiles::Refuse ? O_NONBLOCK : 0;
    FileHandle handle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | flags));
    if (!handle) throw Error::cannotOpen(path, errno);
    take(std::move(handle), path, nonRegular);
}

FileInput FileInput::standardInput() {
    FileInput input;
    // The duplicate shares its file position with standard input, which is how take() learns where
    // earlier reading stopped.
    FileHandle handle(::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0));
    if (!handle) throw Error::streamRead(errno);
    input.take(std::move(handle), "-", NonRegularFiles::ReadWhole);
    return input;
}

void FileInput::take(FileHandle handle, const std::string& name, NonRegularFiles nonRegular) {
    handle_ = std::move(handle);
    struct stat status {};
    if (::fstat(handle_.get(), &status) != 0) throw Error::cannotOpen(name, errno);
    if (S_ISDIR(status.st_mode)) throw Error::cannotOpen(name, EISDIR);
    if (S_ISREG(status.st_mode)) {
        // Standard input may come part read: its bytes start where the
        // reading stopped.
        const off_t at = ::lseek(handle_.get(), 0, SEEK_CUR);
        // Offsets count from here on: a file of 100 bytes with 30 already read gets start_ 30 and
        // size_ 70, and offset 0 means its byte 30. A failed seek counts as position 0.
        start_ = std::uint64_t(std::max<off_t>(at, 0));
        size_ = std::uint64_t(std::max<off_t>(status.st_size, 0));
        size_ = size_ > start_ ? size_ - start_ : 0;
        return;
    }
    if (nonRegular == NonRegularFiles::Refuse) throw Error::cannotOpen(name, EINVAL);
    if (S_ISBLK(status.st_mode)) {
        // The status gives no length for a block device, so the seek to its end finds it.
        const off_t end = ::lseek(handle_.get(), 0, SEEK_END);
        if (end < 0) throw Error::cannotOpen(name, errno);
        size_ = std::uint64_t(end);
        return;
    }
    readWhole(name);
}

void FileInput::readWhole(const std::string& name) {
    buffered_ = true;
    // Grown with realloc, which moves a large block's pages rather than its
    // bytes.
    std::size_t capacity = std::size_t(1) << 16;
    buffer_.reset(static_cast<std::uint8_t*>(std::malloc(capacity)));
    if (!buffer_) throw Error::outOfMemory();
    std::size_t used = 0;
    for (;;) {
        if (used == capacity) {
            // No file is held past the cap: a device that never ends
            // (/dev/zero) or a stream of that size is refused.
            if (used > UnbackedClaimBytes) throw Error::outOfMemory();
            // Doubles from 64 KiB up to the cap, then adds a single byte. That byte lets a stream
            // of exactly the cap's size reach its end with a read of 0, while one byte more fills
            // the buffer and is refused.
            const std::size_t next = std::min<std::size_t>(capacity * 2, UnbackedClaimBytes + 1);
            // On failure the old block is still owned by buffer_. On success it is gone, so
            // buffer_ has to let go of it without freeing it.
            void* grown = std::realloc(buffer_.get(), next);
            if (!grown) throw Error::outOfMemory();
            (void)buffer_.release();
            buffer_.reset(static_cast<std::uint8_t*>(grown));
            capacity = next;
        }
        const ssize_t n = readSome(handle_.get(), buffer_.get() + used, capacity - used);
        if (n < 0) {
            // A name that reads as a file but gives no bytes (a folder on
            // some systems) cannot be opened as a picture either.
            if (errno == EISDIR) throw Error::cannotOpen(name, EISDIR);
            throw Error::streamRead(errno);
        }
        if (n == 0) break;
        used += std::size_t(n);
    }
    size_ = used;
}

std::size_t FileInput::readAt(std::uint64_t offset, void* out, std::size_t n) {
    if (buffered_) return MemoryInput(buffer_.get(), std::size_t(size_)).readAt(offset, out, n);
    // No file reaches this far.
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) - n - start_) return 0;
    const ssize_t got = handle_.readAt(out, n, offset + start_);
    if (got < 0) throw Error::streamRead(errno);
    return std::size_t(got);
}

std::size_t ByteCursor::readSome(void* out, std::size_t n) {
    const std::size_t got = input_->readAt(position_, out, n);
    position_ += got;
    return got;
}

// The position stops at the largest value instead of wrapping round to the front of the input.
// Nothing is checked against the end here; a later read shows whether bytes are there.
void ByteCursor::advance(std::uint64_t n) {
    position_ = addBytes(position_, n);
}

// All or nothing: a skip past the end leaves the position where it was.
bool InputCursor::skip(std::uint64_t n) {
    if (n > remaining()) return false;
    position_ += n;
    return true;
}

// The position moves only after a full read, so a throw leaves the cursor in place, though out may
// be partly filled.
void InputCursor::read(void* out, std::size_t n) {
    if (n > remaining() || input_->readAt(position_, out, n) != n) throw Error::streamRead();
    position_ += n;
}

// With a single byte left this throws through read() and does not consume it.
std::uint16_t InputCursor::u16() {
    std::uint8_t p[2];
    read(p, 2);
    return loadLittle16(p);
}

std::uint32_t InputCursor::u32() {
    std::uint8_t p[4];
    read(p, 4);
    return loadLittle32(p);
}
