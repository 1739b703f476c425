/*
 * Sends bytes to system files through writeAll() and turns its failure into a thrown error
 * carrying errno. FileSink names a place for each write, so the handle's own position plays no
 * part; StreamSink relies on that position and only counts what went out. TemporaryFile lends its
 * handle for filling, then copyTo() reads it back from offset 0.
 */
#include "FileSink.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

void FileSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (!writeAll(handle_, data, size, offset)) throw Error::streamWrite(errno);
    // Reached only after a full write; 10 bytes written over offset 50 of 200 leave the end at
    // 200.
    end_ = std::max(end_, offset + size);
}

void FileSink::startOver() {
    if (::ftruncate(handle_, 0) != 0) throw Error::streamWrite(errno);
    end_ = 0;
}

void StreamSink::write(const void* data, std::size_t size) {
    if (!writeAll(handle_, data, size)) throw Error::streamWrite(errno);
    end_ += size;
}

void StreamSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset != end_) throw Error::streamWrite(ESPIPE);
    write(data, size);
}

TemporaryFile::TemporaryFile() {
    const char* folder = std::getenv("TMPDIR");
    if (!folder || !*folder) folder = "/tmp";
    file_.reset(::open(folder, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
    if (file_) return;
    // A file system without unnamed files: a named one, unlinked at once.
    std::string name = std::string(folder) + "/.findedges-XXXXXX";
    // mkostemp() puts the name it chose over the X's in place, so name then holds the path to
    // unlink.
    file_.reset(::mkostemp(name.data(), O_CLOEXEC));
    if (!file_) throw Error::cannotCreateTemporary(folder, errno);
    ::unlink(name.c_str());
}

void TemporaryFile::copyTo(ByteSink& sink, std::uint64_t size) const {
    std::vector<char> buffer(std::size_t(1) << 20);
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t want = std::size_t(std::min<std::uint64_t>(buffer.size(), size - at));
        const ssize_t n = file_.readAt(buffer.data(), want, at);
        // Zero bytes mean the file ends before size; errno says nothing then, so 0 is passed.
        if (n <= 0) throw Error::streamRead(n < 0 ? errno : 0);
        sink.write(buffer.data(), std::size_t(n));
        at += std::uint64_t(n);
    }
}
