/*
 * Reads move pos_ forward over a block of memory, each checking what remains before it copies, so
 * a call that fails leaves the position unmoved.
 */
#include "ByteSource.h"

#include "Error.h"

#include <algorithm>
#include <cstring>

bool ByteSource::seek(std::size_t position) {
    // The end itself is a valid position.
    if (position > size_)
        return false;
    pos_ = position;
    return true;
}

bool ByteSource::skip(std::size_t n) {
    if (n > remaining())
        return false;
    pos_ += n;
    return true;
}

void ByteSource::read(void* out, std::size_t n) {
    if (n > remaining())
        throw Error::streamRead();
    // memcpy must not be given a null pointer, even for zero bytes.
    if (n)
        std::memcpy(out, data_ + pos_, n);
    pos_ += n;
}

std::size_t ByteSource::readSome(void* out, std::size_t n) {
    n = std::min(n, remaining());
    if (n)
        std::memcpy(out, data_ + pos_, n);
    pos_ += n;
    return n;
}

std::uint8_t ByteSource::u8() {
    if (remaining() < 1)
        throw Error::streamRead();
    return data_[pos_++];
}

std::uint16_t ByteSource::u16() {
    if (remaining() < 2)
        throw Error::streamRead();
    const std::uint8_t* p = data_ + pos_;
    pos_ += 2;
    return std::uint16_t(p[0] | p[1] << 8);
}

std::uint32_t ByteSource::u32() {
    if (remaining() < 4)
        throw Error::streamRead();
    const std::uint8_t* p = data_ + pos_;
    pos_ += 4;
    // Each byte is widened before its shift: as an int, 0x80 << 24 would overflow.
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
           std::uint32_t(p[3]) << 24;
}
