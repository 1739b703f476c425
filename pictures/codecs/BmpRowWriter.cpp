// The bitmap file's headers and its rows one by one; nothing here needs a
// picture.
#include "BmpWriter.h"
#include "ByteSink.h"
#include "Error.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}

// Stores the low byte first whatever the processor's own order, so 54 becomes 36 00 00 00 in hex.
void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i)
        p[i] = std::uint8_t(v >> (8 * i));
}

constexpr std::uint32_t HeaderBytes = 54;

} // namespace

std::uint64_t bmp24RowBytes(int width) {
    // Adding 3 and clearing the two low bits rounds up to a multiple of 4: width 5 gives 15 bytes,
    // then 18, then 16.
    return (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
}

std::uint64_t bmp24FileSize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    // The sum is done in 64 bits, where even the largest int width and height cannot wrap, so the
    // test below sees the true size.
    const std::uint64_t size = HeaderBytes + bmp24RowBytes(width) * std::uint64_t(height);
    return size > 0xFFFFFFFFull ? 0 : size;
}

void writeBmp24Header(ByteSink& sink, int width, int height, std::int32_t pixelsPerMeter) {
    const std::uint64_t fileSize = bmp24FileSize(width, height);
    // A size of 0 stands for an empty picture as well as one too large, so a caller with nothing
    // to write must turn back before this call.
    if (fileSize == 0) throw Error::outOfMemory();
    const std::uint64_t stride = bmp24RowBytes(width);
    std::uint8_t header[HeaderBytes] = {};
    header[0] = 'B';
    header[1] = 'M';
    put32(header + 2, std::uint32_t(fileSize));
    put32(header + 10, HeaderBytes);
    put32(header + 14, 40);
    put32(header + 18, std::uint32_t(width));
    put32(header + 22, std::uint32_t(height));
    put16(header + 26, 1);
    put16(header + 28, 24);
    put32(header + 34, std::uint32_t(stride * std::uint64_t(height)));
    put32(header + 38, std::uint32_t(pixelsPerMeter));
    put32(header + 42, std::uint32_t(pixelsPerMeter));
    sink.write(header, sizeof header);
}

Bmp24RowWriter::Bmp24RowWriter(ByteSink& sink, int width, int height, std::int32_t pixelsPerMeter)
    : sink_(sink), width_(width), height_(height), stride_(std::size_t(bmp24RowBytes(width))) {
    if (width <= 0 || height <= 0) return;
    writeBmp24Header(sink, width, height, pixelsPerMeter);
    // About 1 MiB of rows, but at least one when a single row is longer: width 100 has a stride of
    // 300 and gives 3495.
    capacity_ = std::max<std::size_t>(1, (1u << 20) / stride_);
}

void Bmp24RowWriter::putRow(int y, const std::uint8_t* bgr) {
    // The block is made when first needed: rows written band by band
    // never need it.
    if (block_.empty()) {
        try {
            block_.assign(capacity_ * stride_, 0);
        } catch (const std::bad_alloc&) {
            throw Error::outOfMemory();
        }
    }
    // The block holds one unbroken run of rows, so a row that does not follow the last one, or a
    // full block, first sends out what is held.
    if (count_ > 0 && (y != first_ + int(count_) || count_ == capacity_)) flush();
    if (count_ == 0) first_ = y;
    // Lower rows come first in the file: the block fills from its end.
    std::memcpy(block_.data() + (capacity_ - 1 - count_) * stride_, bgr, std::size_t(width_) * 3);
    ++count_;
}

void Bmp24RowWriter::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (count <= 0) return;
    flush();
    // The file holds the lowest row first.
    static constexpr std::uint8_t padding[3] = {};
    const std::size_t rowBytes = std::size_t(width_) * 3;
    const std::size_t paddingBytes = stride_ - rowBytes;
    // The pieces point at the caller's rows and the shared padding, so no pixel is copied here.
    pieces_.clear();
    for (int i = count - 1; i >= 0; --i) {
        pieces_.push_back({rows[i], rowBytes});
        if (paddingBytes > 0) pieces_.push_back({padding, paddingBytes});
    }
    const int last = y + count - 1;
    sink_.writePiecesAt(HeaderBytes + std::uint64_t(height_ - 1 - last) * stride_, pieces_.data(),
                        int(pieces_.size()));
}

void Bmp24RowWriter::finish() {
    // The last rows gathered by putRow may still be in the block and would not reach the sink
    // without this.
    flush();
}

void Bmp24RowWriter::flush() {
    if (count_ == 0) return;
    // With capacity 8 and rows 0 to 2 held, they fill slots 7, 6 and 5, so the data starts at slot
    // 5; row 2 is the lowest and sets the file offset.
    const int last = first_ + int(count_) - 1;
    const std::uint64_t offset = HeaderBytes + std::uint64_t(height_ - 1 - last) * stride_;
    sink_.writeAt(offset, block_.data() + (capacity_ - count_) * stride_, count_ * stride_);
    count_ = 0;
}
