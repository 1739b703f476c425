/*
 * Keeps a MemorySink's bytes in one growing array; a size beyond qsizetype's range throws before
 * the array is touched.
 */
#include "ByteSink.h"

#include "Error.h"

#include <cstring>
#include <limits>

void MemorySink::write(const void* data, std::size_t size) {
    if (size > std::size_t(std::numeric_limits<qsizetype>::max() - bytes_.size()))
        throw Error::outOfMemory();
    bytes_.append(static_cast<const char*>(data), qsizetype(size));
}

void MemorySink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset > std::uint64_t(std::numeric_limits<qsizetype>::max()) ||
        size > std::size_t(std::numeric_limits<qsizetype>::max() - qsizetype(offset)))
        throw Error::outOfMemory();
    const qsizetype end = qsizetype(offset) + qsizetype(size);
    // With 4 bytes held, writing 2 at offset 6 grows the array to 8 and leaves bytes 4 and 5 zero.
    if (bytes_.size() < end) bytes_.resize(end, '\0');
    std::memcpy(bytes_.data() + offset, data, size);
}
