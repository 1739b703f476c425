#include "BmpWriter.h"

#include "ByteSink.h"
#include "Error.h"
#include "Picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

std::uint64_t rowBytes(int width) {
    return (std::uint64_t(width) * 3 + 3) & ~std::uint64_t(3);
}

} // namespace

std::uint64_t bmp24FileSize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t size = HeaderBytes + rowBytes(width) * std::uint64_t(height);
    return size > 0xFFFFFFFFull ? 0 : size;
}

namespace {

// The file and information headers; throws Error::outOfMemory() when the
// picture is too large for the format.
void writeHeader(ByteSink& sink, int width, int height, std::int32_t pixelsPerMeter) {
    const std::uint64_t fileSize = bmp24FileSize(width, height);
    if (fileSize == 0) throw Error::outOfMemory();
    const std::uint64_t stride = rowBytes(width);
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

} // namespace

void writeBmp24(const Picture& picture, ByteSink& sink, std::int32_t pixelsPerMeter) {
    if (picture.isEmpty()) return;
    const int width = picture.width();
    const int height = picture.height();
    writeHeader(sink, width, height, pixelsPerMeter);
    const std::uint64_t stride = rowBytes(width);

    // Rows go out in blocks of about 1 MB so the sink sees few, large writes.
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, (1u << 20) / stride);
    std::vector<std::uint8_t> block;
    try {
        block.assign(rowsPerBlock * stride, 0);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    std::vector<std::uint8_t> rgb(
        picture.storageFormat() == QImage::Format_RGB888 ? 0 : std::size_t(width) * 3);
    for (int y = height - 1; y >= 0;) {
        std::size_t rows = 0;
        for (; rows < rowsPerBlock && y >= 0; ++rows, --y) {
            std::uint8_t* out = block.data() + rows * stride;
            const std::uint8_t* in = picture.constRow(y);
            if (!rgb.empty()) {
                picture.rowToRgb(y, rgb.data());
                in = rgb.data();
            }
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
        sink.write(block.data(), rows * stride);
    }
}

Bmp24RowWriter::Bmp24RowWriter(ByteSink& sink, int width, int height, std::int32_t pixelsPerMeter)
    : sink_(sink), width_(width), height_(height), stride_(std::size_t(rowBytes(width))) {
    if (width <= 0 || height <= 0) return;
    writeHeader(sink, width, height, pixelsPerMeter);
    capacity_ = std::max<std::size_t>(1, (1u << 20) / stride_);
    try {
        block_.assign(capacity_ * stride_, 0);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

void Bmp24RowWriter::putRow(int y, const std::uint8_t* bgr) {
    if (count_ > 0 && (y != first_ + int(count_) || count_ == capacity_)) flush();
    if (count_ == 0) first_ = y;
    // Lower rows come first in the file: the block fills from its end.
    std::memcpy(block_.data() + (capacity_ - 1 - count_) * stride_, bgr, std::size_t(width_) * 3);
    ++count_;
}

void Bmp24RowWriter::finish() {
    flush();
}

void Bmp24RowWriter::flush() {
    if (count_ == 0) return;
    const int last = first_ + int(count_) - 1;
    const std::uint64_t offset = HeaderBytes + std::uint64_t(height_ - 1 - last) * stride_;
    sink_.writeAt(offset, block_.data() + (capacity_ - count_) * stride_, count_ * stride_);
    count_ = 0;
}
