// Numbers in files held as bytes, for the tests that look into the files
// the program writes and build the ones it reads: read at a place (bytes
// past the end read as zero, so a damaged file can be looked into too),
// written at a place, or appended, in an explicit byte order.
#pragma once

#include "ByteOrder.h"

#include <QByteArray>
#include <array>
#include <cstdint>
#include <vector>

namespace file_bytes {

// The n (at most 4) bytes at `at`, zero where the file has none.
inline std::array<std::uint8_t, 4> at(const QByteArray& bytes, qsizetype at, int n) {
    std::array<std::uint8_t, 4> p{};
    for (int i = 0; i < n; ++i)
        if (at + i >= 0 && at + i < bytes.size()) p[std::size_t(i)] = std::uint8_t(bytes[at + i]);
    return p;
}

} // namespace file_bytes

inline std::uint16_t little16(const QByteArray& bytes, qsizetype at) {
    return loadLittle16(file_bytes::at(bytes, at, 2).data());
}
inline std::uint32_t little32(const QByteArray& bytes, qsizetype at) {
    return loadLittle32(file_bytes::at(bytes, at, 4).data());
}
inline std::uint16_t big16(const QByteArray& bytes, qsizetype at) {
    return loadBig16(file_bytes::at(bytes, at, 2).data());
}
inline std::uint32_t big32(const QByteArray& bytes, qsizetype at) {
    return loadBig32(file_bytes::at(bytes, at, 4).data());
}

// Over the four bytes at `at`, which the file must hold.
inline void putLittle32(QByteArray& bytes, qsizetype at, std::uint32_t v) {
    storeLittle32(reinterpret_cast<std::uint8_t*>(bytes.data() + at), v);
}
inline void putBig16(QByteArray& bytes, qsizetype at, std::uint16_t v) {
    bytes[at] = char(v >> 8);
    bytes[at + 1] = char(v);
}
inline void putBig32(QByteArray& bytes, qsizetype at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(v >> (24 - 8 * i));
}

// Bytes kept as a vector (a picture's metadata) as a QByteArray.
inline QByteArray bytesOf(const std::vector<std::uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}

inline void appendLittle16(QByteArray& bytes, std::uint16_t v) {
    std::uint8_t p[2];
    storeLittle16(p, v);
    bytes.append(reinterpret_cast<const char*>(p), 2);
}
inline void appendLittle32(QByteArray& bytes, std::uint32_t v) {
    std::uint8_t p[4];
    storeLittle32(p, v);
    bytes.append(reinterpret_cast<const char*>(p), 4);
}
inline void appendBig16(QByteArray& bytes, std::uint16_t v) {
    bytes.append(char(v >> 8));
    bytes.append(char(v));
}
inline void appendBig32(QByteArray& bytes, std::uint32_t v) {
    appendBig16(bytes, std::uint16_t(v >> 16));
    appendBig16(bytes, std::uint16_t(v));
}
