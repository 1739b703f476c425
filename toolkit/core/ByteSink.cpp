#include "ByteSink.h"

#include "Error.h"

#include <QIODevice>
#include <limits>

void MemorySink::write(const void* data, std::size_t size) {
    if (size > std::size_t(std::numeric_limits<qsizetype>::max() - bytes_.size()))
        throw Error::outOfMemory();
    bytes_.append(static_cast<const char*>(data), qsizetype(size));
}

void DeviceSink::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const qint64 n = device_.write(p, qint64(size));
        if (n <= 0)
            throw Error::streamWrite();
        p += n;
        size -= std::size_t(n);
    }
}
