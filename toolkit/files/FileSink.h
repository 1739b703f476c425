// Bytes out to a file of the system's, for writers that need no Qt.
#pragma once

#include "ByteSink.h"
#include "FileHandle.h"

// Writes straight to an open file of the system's, each write in its place
// with one call and no buffer between; a write the system refuses (a full
// disk) is a Stream write error. The file is not closed here.
class FileSink : public ByteSink {
public:
    explicit FileSink(int handle) : handle_(handle) {}
    void write(const void* data, std::size_t size) override { writeAt(end_, data, size); }
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override;
    // Empties the file.
    bool canStartOver() const override { return true; }
    void startOver() override;
    // The end of what was written.
    std::uint64_t end() const { return end_; }

private:
    int handle_;
    std::uint64_t end_ = 0;
};

// Writes in order to an open file that may not be able to seek, such as
// standard output going into a pipe. The file is not closed here.
class StreamSink : public ByteSink {
public:
    explicit StreamSink(int handle) : handle_(handle) {}
    bool canWriteAt() const override { return false; }
    void write(const void* data, std::size_t size) override;
    // Only at the end of what was written: a stream cannot go back.
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override;

private:
    int handle_;
    std::uint64_t end_ = 0;
};

// A file without a name in the folder for temporary files ($TMPDIR, else
// /tmp), gone when it is closed: bytes that may go to a stream only once
// they are whole wait there rather than in memory.
class TemporaryFile {
public:
    // Throws Error::cannotCreateTemporary() when there can be none.
    TemporaryFile();

    int handle() const { return file_.get(); }
    // The first size bytes, in order, to sink.
    void copyTo(ByteSink& sink, std::uint64_t size) const;

private:
    FileHandle file_;
};
