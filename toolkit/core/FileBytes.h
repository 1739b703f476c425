// Reading a whole file for the readers: mapped when the system allows it,
// read otherwise. Throws Error::cannotOpen(path) when the file cannot be
// opened for reading. The readers go through every byte, so a mapping is
// set up at once.
#pragma once

#include "ByteSource.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <memory>

class FileBytes {
public:
    explicit FileBytes(const QString& path);
    ~FileBytes();
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;

    const uchar* data() const { return data_; }
    std::size_t size() const { return size_; }
    ByteSource source() const { return ByteSource(data_, size_); }

private:
    QFile file_;
    QByteArray buffer_;
    const uchar* data_ = nullptr;
    std::size_t size_ = 0;
    uchar* mapped_ = nullptr;
};
