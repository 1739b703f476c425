// Bytes out: writers hand their output to a ByteSink. A sink that cannot
// take all of a write throws Error::streamWrite().
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

class QIODevice;

// Bytes to write, one piece of several that follow each other.
struct BytePiece {
    const void* data;
    std::size_t size;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // At the end of what was written so far.
    virtual void write(const void* data, std::size_t size) = 0;
    // At offset from the start, over what is there or past the end (the gap
    // reads as zero bytes); write() still goes on at the end.
    virtual void writeAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
    // The pieces one after the other from offset on, as writeAt() would
    // write them joined.
    virtual void writePiecesAt(std::uint64_t offset, const BytePiece* pieces, int count);
};

// Collects everything in memory.
class MemorySink : public ByteSink {
public:
    void write(const void* data, std::size_t size) override;
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override;
    const QByteArray& bytes() const { return bytes_; }
    void reserve(qsizetype n) { bytes_.reserve(n); }

private:
    QByteArray bytes_;
};

// Writes through to an open device; a short write is a Stream write error.
class DeviceSink : public ByteSink {
public:
    explicit DeviceSink(QIODevice& device) : device_(device) {}
    void write(const void* data, std::size_t size) override;
    // The device must be able to seek.
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override;

private:
    QIODevice& device_;
};

// Writes straight to an open file of the system's, each write in its place
// with one call and no buffer between; a write the system refuses (a full
// disk) is a Stream write error. The file is not closed here.
class FileSink : public ByteSink {
public:
    explicit FileSink(int handle) : handle_(handle) {}
    void write(const void* data, std::size_t size) override { writeAt(end_, data, size); }
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override;
    // In as few calls as the system allows.
    void writePiecesAt(std::uint64_t offset, const BytePiece* pieces, int count) override;

private:
    int handle_;
    std::uint64_t end_ = 0;
};
