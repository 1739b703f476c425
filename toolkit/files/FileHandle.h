// Open files of the system's: reads and writes that go on through
// interruptions (EINTR) and short counts, so that callers see a whole
// result or the system's reason, and a handle that closes its file when it
// goes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

// On any open file, owned here or not (standard output):

// Up to n bytes from offset on into out; fewer only where the file ends.
// -1 (errno set) when a read fails.
ssize_t readAt(int handle, void* out, std::size_t n, std::uint64_t offset);
// Up to n bytes from where the file stands (a pipe); 0 at its end, -1
// (errno set) when the read fails.
ssize_t readSome(int handle, void* out, std::size_t n);
// All n bytes at offset, or at the file's position when offset is
// AtPosition; false (errno set, ENOSPC for a write that took nothing) when
// they cannot all be written.
inline constexpr std::uint64_t AtPosition = ~std::uint64_t(0);
bool writeAll(int handle, const void* data, std::size_t n, std::uint64_t offset = AtPosition);
// Copies the bytes from begin up to end of one file over the same places
// of another; false (errno set, EIO when `from` ends sooner) when they
// cannot all be copied.
bool copyBytes(int from, int to, std::uint64_t begin, std::uint64_t end);

class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int handle) noexcept : handle_(handle) {}
    ~FileHandle() { reset(); }
    FileHandle(FileHandle&& other) noexcept : handle_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept {
        if (this != &other) reset(other.release());
        return *this;
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    int get() const noexcept { return handle_; }
    explicit operator bool() const noexcept { return handle_ >= 0; }
    // Hands the file over, no longer closed here.
    int release() noexcept {
        const int handle = handle_;
        handle_ = -1;
        return handle;
    }
    // Closes the file held, if any, and takes handle.
    void reset(int handle = -1) noexcept;
    // Closes the file now; false (errno set) when the system reports a
    // failure there, as a network drive does for a write it could not make.
    bool close() noexcept;

    ssize_t readAt(void* out, std::size_t n, std::uint64_t offset) const {
        return ::readAt(handle_, out, n, offset);
    }
    bool writeAll(const void* data, std::size_t n, std::uint64_t offset = AtPosition) const {
        return ::writeAll(handle_, data, n, offset);
    }

private:
    int handle_ = -1;
};
