#include "BitmapWay.h"

#include "AtomicFileWrite.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "ByteSource.h"
#include "EdgePass.h"
#include "Error.h"
#include "PicturePaths.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <map>
#include <optional>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// The edge pass's rows, straight into the bitmap file. Rows the pass holds
// back until the end wait here.
class BitmapRows : public edges::ResultRows {
public:
    BitmapRows(Bmp24RowWriter& file, int width) : file_(file), rowBytes_(std::size_t(width) * 3) {}
    void putFinal(int y, const unsigned char* row) override { file_.putRow(y, row); }
    void putFinalRows(int y, int count, const unsigned char* const* rows) override {
        file_.putRows(y, count, rows);
    }
    void putHeld(int y, const unsigned char* row) override {
        held_[y].assign(row, row + rowBytes_);
    }
    unsigned char* held(int y) override { return held_.at(y).data(); }
    void release(int y) override {
        const auto it = held_.find(y);
        file_.putRow(y, it->second.data());
        held_.erase(it);
    }

private:
    Bmp24RowWriter& file_;
    std::size_t rowBytes_;
    std::map<int, std::vector<unsigned char>> held_;
};

// Reads rows of a bitmap file with one system call per run of rows, straight
// into where they go. Reading a file so costs what copying its bytes costs;
// first touching the pages of a mapping of it costs several times that.
class BitmapFileRows {
public:
    BitmapFileRows(int handle, const Bmp24Pixels& pixels)
        : handle_(handle), pixels_(pixels), rowBytes_(std::size_t(pixels.width) * 3),
          padding_(std::size_t(std::abs(pixels.stride)) - rowBytes_) {}

    // Rows [y, y + count) into rows[0] to rows[count - 1], at most MaxRows
    // to a system call.
    void read(int y, int count, unsigned char* const* rows) const {
        for (int done = 0; done < count; done += MaxRows)
            readRun(y + done, std::min(MaxRows, count - done), rows + done);
    }

private:
    static constexpr int MaxRows = 64;

    // At most MaxRows rows, in one call.
    void readRun(int y, int count, unsigned char* const* rows) const {
        // In the order the file holds them, with the padding between rows
        // read into a scrap.
        iovec pieces[2 * MaxRows];
        int n = 0;
        const bool bottomUp = pixels_.stride < 0;
        for (int i = 0; i < count; ++i) {
            const int row = bottomUp ? count - 1 - i : i;
            if (i > 0 && padding_ > 0) pieces[n++] = {scrap_, padding_};
            pieces[n++] = {rows[row], rowBytes_};
        }
        const int firstInFile = bottomUp ? y + count - 1 : y;
        const std::uint64_t at =
            std::uint64_t(std::int64_t(pixels_.firstOffset) +
                          std::int64_t(firstInFile) * std::int64_t(pixels_.stride));
        readFully(pieces, n, at);
    }

    void readFully(iovec* pieces, int n, std::uint64_t at) const {
        while (n > 0) {
            const ssize_t got = preadv(handle_, pieces, n, off_t(at));
            if (got <= 0) throw Error::streamRead();
            at += std::uint64_t(got);
            std::size_t left = std::size_t(got);
            while (n > 0 && left >= pieces->iov_len) {
                left -= pieces->iov_len;
                ++pieces;
                --n;
            }
            if (n > 0) {
                pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
                pieces->iov_len -= left;
            }
        }
    }

    int handle_;
    Bmp24Pixels pixels_;
    std::size_t rowBytes_;
    std::size_t padding_;
    mutable unsigned char scrap_[4] = {};
};

// A regular file, open and mapped: the headers are looked at where they
// lie, the rows read by BitmapFileRows. Pages of the mapping are only
// touched where the pass looks at a pixel here and there.
class MappedInput {
public:
    explicit MappedInput(const std::string& path) {
        handle_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status {};
        if (handle_ < 0 || ::fstat(handle_, &status) != 0 || !S_ISREG(status.st_mode) ||
            status.st_size <= 0)
            return;
        void* memory = ::mmap(nullptr, std::size_t(status.st_size), PROT_READ, MAP_PRIVATE,
                              handle_, 0);
        if (memory == MAP_FAILED) return;
        data_ = static_cast<const std::uint8_t*>(memory);
        size_ = std::size_t(status.st_size);
    }
    ~MappedInput() {
        if (data_) ::munmap(const_cast<std::uint8_t*>(data_), size_);
        if (handle_ >= 0) ::close(handle_);
    }
    MappedInput(const MappedInput&) = delete;
    MappedInput& operator=(const MappedInput&) = delete;

    bool isOpen() const { return data_ != nullptr; }
    int handle() const { return handle_; }
    ByteSource source() const { return ByteSource(data_, size_); }

private:
    int handle_ = -1;
    const std::uint8_t* data_ = nullptr;
    std::size_t size_ = 0;
};

} // namespace

bool convertPlainBitmap(const std::string& input, const std::string& output,
                        const ConversionSettings& settings, bool& read,
                        const std::function<void(const SourceInfo&)>& onRead) {
    if (settings.jpeg || !pathNamesBitmap(input) || pathNamesJpeg(input)) return false;
    const MappedInput file(input);
    if (!file.isOpen()) return false;
    const std::optional<Bmp24Pixels> pixels = completeBmp24Pixels(file.source());
    if (!pixels) return false;
    read = true;
    if (onRead) onRead({pixels->width, pixels->height, 24});

    const BitmapFileRows fileRows(file.handle(), *pixels);
    edges::PixelRows rows{
        pixels->first, pixels->stride, pixels->width, pixels->height,
        [&](int y, int count, unsigned char* const* into) { fileRows.read(y, count, into); }};
    writeFileAtomically(
        output,
        [&](ByteSink& sink) {
            Bmp24RowWriter bitmap(sink, rows.width, rows.height);
            if (settings.findEdges) {
                BitmapRows into(bitmap, rows.width);
                edges::findEdges(rows, into, settings.depth);
            } else {
                // A band of rows at a time, as the pass reads them.
                constexpr int Band = 16;
                std::vector<unsigned char> band(std::size_t(Band) * std::size_t(rows.width) * 3);
                unsigned char* places[Band];
                for (int i = 0; i < Band; ++i)
                    places[i] = band.data() + std::size_t(i) * std::size_t(rows.width) * 3;
                for (int y = 0; y < rows.height; y += Band) {
                    const int count = std::min(Band, rows.height - y);
                    fileRows.read(y, count, places);
                    bitmap.putRows(y, count, places);
                }
            }
            bitmap.finish();
        },
        settings.sync ? FileSync::BeforeReplacing : FileSync::BySystem);
    return true;
}
