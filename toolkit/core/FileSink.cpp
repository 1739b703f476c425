#include "FileSink.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <sys/uio.h>
#include <unistd.h>

void FileSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) ||
        size > std::uint64_t(std::numeric_limits<off_t>::max()) - offset)
        throw Error::streamWrite();
    const char* p = static_cast<const char*>(data);
    std::uint64_t at = offset;
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::pwrite(handle_, p, left, off_t(at));
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            throw Error::streamWrite(n < 0 ? errno : ENOSPC);
        }
        p += n;
        left -= std::size_t(n);
        at += std::uint64_t(n);
    }
    end_ = std::max(end_, at);
}

void FileSink::writePiecesAt(std::uint64_t offset, const BytePiece* pieces, int count) {
    constexpr int MaxPieces = 64;
    while (count > 0) {
        // One call for up to MaxPieces pieces; whatever it leaves over is
        // written piece by piece.
        iovec vector[MaxPieces];
        const int n = std::min(count, MaxPieces);
        std::uint64_t total = 0;
        for (int i = 0; i < n; ++i) {
            vector[i] = {const_cast<void*>(pieces[i].data), pieces[i].size};
            total += pieces[i].size;
        }
        if (offset > std::uint64_t(std::numeric_limits<off_t>::max()) ||
            total > std::uint64_t(std::numeric_limits<off_t>::max()) - offset)
            throw Error::streamWrite();
        ssize_t done;
        do {
            done = ::pwritev(handle_, vector, n, off_t(offset));
        } while (done < 0 && errno == EINTR);
        if (done < 0) throw Error::streamWrite(errno);
        // A short write (a full disk, a signal) goes on from where it
        // stopped; a piece that cannot be written then throws.
        std::uint64_t written = std::uint64_t(done);
        std::uint64_t at = offset;
        for (int i = 0; i < n; ++i) {
            const std::size_t size = pieces[i].size;
            if (written >= size) {
                written -= size;
            } else {
                writeAt(at + written, static_cast<const char*>(pieces[i].data) + written,
                        size - std::size_t(written));
                written = 0;
            }
            at += size;
        }
        end_ = std::max(end_, at);
        offset += total;
        pieces += n;
        count -= n;
    }
}

void StreamSink::write(const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    for (std::size_t left = size; left > 0;) {
        const ssize_t n = ::write(handle_, p, left);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            throw Error::streamWrite(n < 0 ? errno : ENOSPC);
        }
        p += n;
        left -= std::size_t(n);
    }
    end_ += size;
}

void StreamSink::writeAt(std::uint64_t offset, const void* data, std::size_t size) {
    if (offset != end_) throw Error::streamWrite(ESPIPE);
    write(data, size);
}
