/*
 * Turns rows of R, G, B pixels into a 24-bit bitmap file in one of two ways, picked in start() by
 * whether the sink can write at an offset. If it can, the header goes out at once and putRows()
 * converts each band into a reused block and writes it where it belongs. If not, putRows() fills a
 * block as large as the whole pixel array, and finish() sends header and block in order. start()
 * must come first, since it sets the size, stride and block the others use.
 */
#include "BmpWriter.h"

#include "ChannelOrder.h"
#include "Error.h"
#include "Memory.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

constexpr std::uint32_t HeaderBytes = 54;

// R, G, B in the rows; B, G, R in the file, then zero bytes to the stride.
void toFileRow(const std::uint8_t* rgb, int width, std::size_t stride, std::uint8_t* out) {
    swapRedAndBlue(rgb, out, std::size_t(width));
    std::memset(out + std::size_t(width) * 3, 0, stride - std::size_t(width) * 3);
}

} // namespace

std::uint64_t bmp24RowBytes(int width) {
    return (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
}

std::uint64_t bmp24FileSize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t size = HeaderBytes + bmp24RowBytes(width) * std::uint64_t(height);
    return size > 0xFFFFFFFFull ? 0 : size;
}

std::vector<std::uint8_t> BmpWriter::header() const {
    std::vector<std::uint8_t> header(HeaderBytes, 0);
    std::uint8_t* h = header.data();
    h[0] = 'B';
    h[1] = 'M';
    put32(h + 2, std::uint32_t(bmp24FileSize(width_, height_)));
    put32(h + 10, HeaderBytes);
    put32(h + 14, 40);
    put32(h + 18, std::uint32_t(width_));
    put32(h + 22, std::uint32_t(height_));
    put16(h + 26, 1);
    put16(h + 28, 24);
    put32(h + 34, std::uint32_t(stride_ * std::uint64_t(height_)));
    put32(h + 38, std::uint32_t(pixelsPerMeter_));
    put32(h + 42, std::uint32_t(pixelsPerMeter_));
    return header;
}

std::uint64_t BmpWriter::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    const std::uint64_t stride = bmp24RowBytes(format.width);
    // Must choose the row count as start() does, so that the answer matches the block allocated
    // there.
    const int rows = sink_.canWriteAt() ? bandRowsFor(stride, format.height) : format.height;
    return multiplyBytes(stride, std::uint64_t(rows));
}

void BmpWriter::start(const RowFormat& format) {
    width_ = format.width;
    height_ = format.height;
    // The stored size makes putRows() and finish() turn back too, so an empty picture leaves the
    // sink untouched.
    if (format.isEmpty()) return;
    if (format.layout != RowLayout::Rgb24) throw Error("Invalid pixel format");
    if (bmp24FileSize(width_, height_) == 0) throw Error::outOfMemory();
    stride_ = std::size_t(bmp24RowBytes(width_));
    inPlace_ = sink_.canWriteAt();
    try {
        block_.resize(stride_ * std::size_t(inPlace_ ? bandRowsFor(stride_, height_) : height_));
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    if (inPlace_) {
        const std::vector<std::uint8_t> bytes = header();
        sink_.write(bytes.data(), bytes.size());
    }
}

void BmpWriter::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (width_ <= 0 || height_ <= 0) return;
    for (int done = 0; done < count;) {
        // When writing in place the block holds one band, so a longer run of rows is cut into
        // pieces that fit.
        const int n =
            inPlace_ ? std::min(count - done, bandRowsFor(stride_, height_)) : count - done;
        // The file holds the band's last row first.
        const int lastRow = y + done + n - 1;
        // File rows count from the bottom: with height 100, rows 0 to 9 have lastRow 9 and start
        // at file row 90.
        const std::size_t fileIndex = std::size_t(height_ - 1 - lastRow);
        std::uint8_t* out = inPlace_ ? block_.data() : block_.data() + fileIndex * stride_;
        for (int i = n - 1; i >= 0; --i, out += stride_)
            toFileRow(rows[done + i], width_, stride_, out);
        if (inPlace_)
            sink_.writeAt(HeaderBytes + fileIndex * stride_, block_.data(),
                          std::size_t(n) * stride_);
        done += n;
    }
}

void BmpWriter::finish() {
    if (width_ <= 0 || height_ <= 0 || inPlace_) return;
    const std::vector<std::uint8_t> bytes = header();
    // A sink that takes bytes in order needs the header before the block.
    sink_.write(bytes.data(), bytes.size());
    sink_.write(block_.data(), block_.size());
}
