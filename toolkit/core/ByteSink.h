// Bytes out: writers hand their output to a ByteSink. A sink that cannot
// take all of a write throws Error::streamWrite().
#pragma once

#include <QByteArray>
#include <cstddef>

class QIODevice;

class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const void* data, std::size_t size) = 0;
};

// Collects everything in memory.
class MemorySink : public ByteSink {
public:
    void write(const void* data, std::size_t size) override;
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

private:
    QIODevice& device_;
};
