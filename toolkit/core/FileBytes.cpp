#include "FileBytes.h"

#include "Error.h"

#include <QFileInfo>

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif
#include <cstdint>

FileBytes::FileBytes(const QString& path) : file_(path) {
    if (QFileInfo(path).isDir() || !file_.open(QIODevice::ReadOnly)) throw Error::cannotOpen(path);
    const qint64 size = file_.size();
    if (size <= 0) {
        // Pipes and special files report no size: read what they give.
        if (file_.isSequential() || size < 0) {
            buffer_ = file_.readAll();
            data_ = reinterpret_cast<const uchar*>(buffer_.constData());
            size_ = std::size_t(buffer_.size());
        }
        return;
    }
    mapped_ = file_.map(0, size);
    if (mapped_) {
        data_ = mapped_;
        size_ = std::size_t(size);
#if defined(__linux__) && defined(MADV_POPULATE_READ)
        // The readers go through every byte: have the whole mapping set up
        // at once rather than taking a fault for every page (each costs
        // far more than reading its bytes). Only a hint; the system may
        // refuse it.
        if (size >= qint64(1) << 20) {
            const auto page = std::uintptr_t(sysconf(_SC_PAGESIZE));
            const auto begin = reinterpret_cast<std::uintptr_t>(mapped_) & ~(page - 1);
            madvise(reinterpret_cast<void*>(begin),
                    reinterpret_cast<std::uintptr_t>(mapped_) + std::uintptr_t(size) - begin,
                    MADV_POPULATE_READ);
        }
#endif
        return;
    }
    buffer_ = file_.readAll();
    if (file_.error() != QFileDevice::NoError) throw Error::streamRead();
    data_ = reinterpret_cast<const uchar*>(buffer_.constData());
    size_ = std::size_t(buffer_.size());
}

FileBytes::~FileBytes() {
    if (mapped_) file_.unmap(mapped_);
}
