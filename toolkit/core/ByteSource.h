// Bytes in: a read-only view over a block of memory with a read position.
// Readers take a ByteSource, never a file, so a test can hand them a
// header built in memory.
#pragma once

#include <cstddef>
#include <cstdint>

class ByteSource {
public:
    ByteSource(const void* data, std::size_t size)
        : data_(static_cast<const std::uint8_t*>(data)), size_(size) {}

    std::size_t size() const { return size_; }
    std::size_t position() const { return pos_; }
    std::size_t remaining() const { return size_ - pos_; }
    const std::uint8_t* data() const { return data_; }
    const std::uint8_t* current() const { return data_ + pos_; }

    // Moves to an absolute position; false (and no move) past the end.
    bool seek(std::size_t position);
    // Skips n bytes; false (and no move) when fewer remain.
    bool skip(std::size_t n);
    // Copies n bytes; throws Error::streamRead() when fewer remain.
    void read(void* out, std::size_t n);
    // Copies what is there, up to n bytes; returns the count copied.
    std::size_t readSome(void* out, std::size_t n);

    // Little-endian fields; throw Error::streamRead() past the end.
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::int32_t i32() { return std::int32_t(u32()); }

private:
    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};
