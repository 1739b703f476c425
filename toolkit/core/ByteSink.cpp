/*
 * Both sinks append with write() and patch with writeAt(), after which write() goes on at the end.
 */
#include "ByteSink.h"

#include "Error.h"

#include <QIODevice>
#include <cerrno>
#include <cstring>
#include <limits>

void MemorySink::write(const void* data, std::size_t size) {
    // Subtracting from the limit keeps the check itself from overflowing.
    if (size > std::size_t(std::numeric_limits<qsizetype>::max() - bytes_.size()))
        throw Error::outOfMemory();
    bytes_.append(static_cast<const char*>(data), qsizetype(size));
}

void DeviceSink::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const qint64 n = device_.write(p, qint64(size));
        // Zero counts as failure too, or the loop would never end.
        if (n <= 0) throw Error::streamWrite();
        p += n;
        size -= std::size_t(n);
    }
}

void MemorySink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset > std::uint64_t(std::numeric_limits<qsizetype>::max()) ||
        size > std::size_t(std::numeric_limits<qsizetype>::max() - qsizetype(offset)))
        throw Error::outOfMemory();
    const qsizetype end = qsizetype(offset) + qsizetype(size);
    // Grows only: with 10 bytes held, 4 bytes at offset 12 make 16, bytes 10 and 11 zero.
    if (bytes_.size() < end) bytes_.resize(end, '\0');
    std::memcpy(bytes_.data() + offset, data, size);
}

void DeviceSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    const qint64 end = device_.pos();
    if (offset > std::uint64_t(std::numeric_limits<qint64>::max()) || !device_.seek(qint64(offset)))
        throw Error::streamWrite();
    write(data, size);
    // A patch that ran past the old end stays at its own end, the new one.
    if (device_.pos() < end && !device_.seek(end)) throw Error::streamWrite();
}
