// Bytes out: writers hand their output to a ByteSink. A sink that cannot
// take all of a write throws Error::streamWrite().
#pragma once

#include <QByteArray>
#include <cstddef>
#include <cstdint>

class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Whether writeAt() works: false for a pipe, which takes its bytes in
    // order only.
    virtual bool canWriteAt() const { return true; }
    // At the end of what was written so far.
    virtual void write(const void* data, std::size_t size) = 0;
    // At offset from the start, over what is there or past the end (the gap
    // reads as zero bytes); write() still goes on at the end.
    virtual void writeAt(std::uint64_t offset, const void* data, std::size_t size) = 0;
    // Whether startOver() works: false for a pipe, which cannot take back
    // what it was given.
    virtual bool canStartOver() const { return false; }
    // Forgets everything written: what comes next goes from the start, as
    // into a new file.
    virtual void startOver() {}
};

// A place in a sink that writes move on: what the C libraries that write a
// file (libjpeg, libpng, libtiff) write through. A write where the bytes
// written so far end goes on with ByteSink::write(), which a pipe takes;
// one elsewhere (after a seek) with writeAt().
class SinkCursor {
public:
    SinkCursor() = default;
    explicit SinkCursor(ByteSink& sink) : sink_(&sink) {}

    ByteSink& sink() const { return *sink_; }
    std::uint64_t position() const { return position_; }
    // The bytes written so far, to the furthest one.
    std::uint64_t size() const { return end_; }
    // At the position, which moves past them. Throws as the sink does.
    void write(const void* data, std::size_t size);
    // At offset, the position left where it is.
    void writeAt(std::uint64_t offset, const void* data, std::size_t size);
    // To offset from the start, which may lie past the end.
    void seek(std::uint64_t offset) { position_ = offset; }

private:
    ByteSink* sink_ = nullptr;
    std::uint64_t position_ = 0;
    std::uint64_t end_ = 0;
};

// Writes to another sink, with the writes a library makes in small pieces
// (a chunk a byte at a time) gathered into a block first, so that each
// costs no call of the system's; a write of a block or more goes straight
// through. flush() hands on what waits, and must follow the last write;
// writeAt() hands it on first.
class BufferedSink : public ByteSink {
public:
    explicit BufferedSink(ByteSink& next) : next_(next) {}
    bool canWriteAt() const override { return next_.canWriteAt(); }
    void write(const void* data, std::size_t size) override;
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override;
    void flush();

private:
    static constexpr qsizetype BlockBytes = qsizetype(64) << 10;
    ByteSink& next_;
    QByteArray waiting_;
};

// Collects everything in memory.
class MemorySink : public ByteSink {
public:
    void write(const void* data, std::size_t size) override;
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override;
    bool canStartOver() const override { return true; }
    void startOver() override { bytes_.clear(); }
    const QByteArray& bytes() const { return bytes_; }
    void reserve(qsizetype n) { bytes_.reserve(n); }

private:
    QByteArray bytes_;
};
