#include "FileBytes.h"

#include "Error.h"

#include <QFileInfo>

FileBytes::FileBytes(const QString& path) : file_(path) {
    if (QFileInfo(path).isDir() || !file_.open(QIODevice::ReadOnly))
        throw Error::cannotOpen(path);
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
        return;
    }
    buffer_ = file_.readAll();
    if (file_.error() != QFileDevice::NoError)
        throw Error::streamRead();
    data_ = reinterpret_cast<const uchar*>(buffer_.constData());
    size_ = std::size_t(buffer_.size());
}

FileBytes::~FileBytes() {
    if (mapped_)
        file_.unmap(mapped_);
}
