// Bytes in, read at any place: a file through the system's reads, or a
// block of memory. The readers take a ByteInput, so they read a file a band
// at a time rather than holding all of it, and a test can hand them bytes
// built in memory.
#pragma once

#include "FileHandle.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

class ByteInput {
public:
    virtual ~ByteInput() = default;
    // The bytes there are, as far as is known at the start.
    virtual std::uint64_t size() const = 0;
    // Up to n bytes from offset on into out; fewer only where the input
    // ends, none past its end. Throws Error::streamRead() with the
    // system's reason when a read fails.
    virtual std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) = 0;
};

class MemoryInput : public ByteInput {
public:
    MemoryInput(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}
    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The bytes of another input, with the reads a library makes in small
// pieces (a chunk a byte at a time, a directory an entry at a time) taken
// from a block read ahead, so that each costs no call of the system's; a
// read of a block or more goes straight through.
class BufferedInput : public ByteInput {
public:
    explicit BufferedInput(ByteInput& input) : input_(input) {}
    std::uint64_t size() const override { return input_.size(); }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override;

private:
    static constexpr std::size_t BlockBytes = std::size_t(64) << 10;
    ByteInput& input_;
    std::unique_ptr<std::uint8_t[]> block_;
    std::uint64_t blockStart_ = 0;
    std::size_t blockBytes_ = 0;
};

// What becomes of a name that is not a regular file (a FIFO, a device).
enum class NonRegularFiles {
    // Read through to the end at the start, up to UnbackedClaimBytes
    // (Memory.h): more fails with Error::outOfMemory(). Opening a FIFO
    // waits for its writer, as any program reading one does.
    ReadWhole,
    // Refused at once with Error::cannotOpen(path), without waiting for a
    // FIFO's writer: for a program that must not hang on a name a user
    // picked from a list.
    Refuse,
};

// A file opened for reading, once. Its bytes are read when asked for, with
// pread, so a file that another program shortens or rewrites meanwhile
// reads as ending there, or as it then is: never a signal. Pipes and other
// files that cannot be read at a place (standard input, a FIFO, a device)
// are read whole at the start, or refused.
class FileInput : public ByteInput {
public:
    // path as the system's bytes. Throws Error::cannotOpen(path) with the
    // system's reason when it cannot be opened for reading (a folder
    // cannot), and as nonRegular says.
    explicit FileInput(const std::string& path,
                       NonRegularFiles nonRegular = NonRegularFiles::ReadWhole);
    // Standard input: read at a place where it is a regular file, else
    // read whole as above.
    static FileInput standardInput();
    FileInput(FileInput&& other) noexcept = default;
    FileInput(const FileInput&) = delete;
    FileInput& operator=(const FileInput&) = delete;
    FileInput& operator=(FileInput&&) = delete;

    std::uint64_t size() const override { return size_; }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override;

private:
    FileInput() = default;
    // Takes the open handle: a regular file (or a block device) is read
    // at a place, anything else read whole into the buffer. Throws on
    // failure.
    void take(FileHandle handle, const std::string& name, NonRegularFiles nonRegular);
    // Reads a stream through to its end into the buffer.
    void readWhole(const std::string& name);

    FileHandle handle_;
    // Where the bytes start in the file.
    std::uint64_t start_ = 0;
    std::uint64_t size_ = 0;
    // Set for streams: their bytes, read at the start.
    bool buffered_ = false;
    struct FreeBytes {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t, FreeBytes> buffer_;
};

// A place in an input that reads move on: what the C libraries that read a
// file in order and seek in it (libjpeg, libpng, libtiff) read through,
// and what InputCursor reads fields at.
class ByteCursor {
public:
    ByteCursor() = default;
    explicit ByteCursor(ByteInput& input, std::uint64_t position = 0)
        : input_(&input), position_(position) {}

    ByteInput& input() const { return *input_; }
    std::uint64_t size() const { return input_->size(); }
    std::uint64_t position() const { return position_; }
    std::uint64_t remaining() const { return position_ < size() ? size() - position_ : 0; }
    // Up to n bytes from the position on into out, the position moved past
    // them; fewer only where the input ends. Throws as ByteInput::readAt().
    std::size_t readSome(void* out, std::size_t n);
    // To offset from the start, which may lie past the end.
    void seek(std::uint64_t offset) { position_ = offset; }
    // On by n bytes unread, at most to the largest offset there is.
    void advance(std::uint64_t n);

protected:
    ByteInput* input_ = nullptr;
    std::uint64_t position_ = 0;
};

// Reads little-endian fields one after the other from a ByteInput (a file,
// or a block of memory through MemoryInput), for headers and stored values.
class InputCursor : public ByteCursor {
public:
    explicit InputCursor(ByteInput& input, std::uint64_t position = 0)
        : ByteCursor(input, position) {}

    // Skips n bytes; false (and no move) when fewer remain.
    bool skip(std::uint64_t n);
    // Copies n bytes; throws Error::streamRead() when fewer remain.
    void read(void* out, std::size_t n);

    // Throw Error::streamRead() past the end.
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return std::int32_t(u32()); }
};
