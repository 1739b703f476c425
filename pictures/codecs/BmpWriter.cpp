/*
 * Turns top-first RGB rows into a bottom-up bitmap through one block of rows in file form. start()
 * fixes the geometry and chooses between three ways out: blocks written at their place, pieces of
 * a single wide row, or the whole pixel array held until finish(). putRows() and putSpan() swap
 * the channels into the block, and rowDone() sends it off and moves on when its last row arrives.
 * Rows must therefore come in order from row 0, after start().
 */
#include "BmpWriter.h"

#include "BmpHeaders.h"
#include "ByteOrder.h"
#include "ChannelOrder.h"
#include "Error.h"
#include "Memory.h"

#include <algorithm>
#include <cstring>

using namespace bmp_headers;

namespace {

constexpr std::uint32_t HeaderBytes = FileAndInfoHeaderBytes;

// What a write to a sink that writes at a place takes at once.
constexpr std::uint64_t WriteBytes = std::uint64_t(256) << 10;

} // namespace

// The product cannot overflow 64 bits: even two arguments of 2^31 - 1 give about 1.4 * 10^19. A 5
// x 2 picture has 15-byte rows padded to 16, so 54 + 2 * 16 = 86 bytes.
std::uint64_t bmp24FileSize(int width, int height) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t size =
        HeaderBytes + paddedRowBytes(std::uint64_t(width), 24) * std::uint64_t(height);
    return size > 0xFFFFFFFFull ? 0 : size;
}

std::vector<std::uint8_t> BmpWriter::header() const {
    std::vector<std::uint8_t> header(HeaderBytes, 0);
    std::uint8_t* h = header.data();
    h[at::Signature] = 'B';
    h[at::Signature + 1] = 'M';
    storeLittle32(h + at::FileSize, std::uint32_t(bmp24FileSize(width_, height_)));
    storeLittle32(h + at::PixelOffset, HeaderBytes);
    storeLittle32(h + at::HeaderSize, InfoHeaderBytes);
    storeLittle32(h + at::Width, std::uint32_t(width_));
    // A positive height is what marks the rows as bottom first.
    storeLittle32(h + at::Height, std::uint32_t(height_));
    storeLittle16(h + at::Planes, 1);
    storeLittle16(h + at::BitsPerPixel, 24);
    storeLittle32(h + at::Compression, BiRgb);
    // The cast loses nothing, since start() has already refused pictures whose whole file passes
    // 32 bits.
    storeLittle32(h + at::ImageSize, std::uint32_t(stride_ * std::uint64_t(height_)));
    storeLittle32(h + at::XPixelsPerMeter, std::uint32_t(xPixelsPerMeter_));
    storeLittle32(h + at::YPixelsPerMeter, std::uint32_t(yPixelsPerMeter_));
    // No palette: the colours used and important stay 0.
    return header;
}

namespace {

// Rows of this stride a write to a sink that writes at a place takes at
// once: a band, or more where rows are narrow, so that a picture a few
// pixels wide does not cost a call of the system every few bytes.
int rowsPerWrite(std::uint64_t stride, int height) {
    const int band = bandRowsFor(stride, height);
    // With 5-pixel rows of 16 bytes the quotient is 16384 rows, cut to the height. The stride must
    // not be 0.
    return std::max<int>(band,
                         int(std::min<std::uint64_t>(std::uint64_t(height), WriteBytes / stride)));
}

} // namespace

// Mirrors the block size start() chooses, but works from format alone, so it can be asked before
// start(). The two must change together.
std::uint64_t BmpWriter::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    const std::uint64_t stride = paddedRowBytes(std::uint64_t(format.width), 24);
    if (sink_.canWriteAt() && stride > WriteBytes) return WriteBytes;
    const int rows = sink_.canWriteAt() ? rowsPerWrite(stride, format.height) : format.height;
    return multiplyBytes(stride, std::uint64_t(rows));
}

void BmpWriter::start(const RowFormat& format) {
    width_ = format.width;
    height_ = format.height;
    // Reset with the size, before the return for an empty picture, because the row methods and
    // finish() test width_ and height_ to do nothing.
    blockFirst_ = 0;
    xPixelsPerMeter_ = yPixelsPerMeter_ = pixelsPerMeter_;
    if (const PictureMetadata* m = format.metadata.get(); m && m->hasResolution()) {
        const auto field = [&](double perUnit) {
            // The header field is signed, so larger values are held at its maximum.
            return std::int32_t(std::min<std::uint32_t>(m->pixelsPerMetre(perUnit), 0x7FFFFFFF));
        };
        xPixelsPerMeter_ = field(m->xResolution);
        yPixelsPerMeter_ = field(m->yResolution);
    }
    if (format.isEmpty()) return;
    if (format.layout != RowLayout::Rgb24) throw Error::invalidPixelFormat();
    if (bmp24FileSize(width_, height_) == 0) throw Error::outOfMemory();
    stride_ = std::size_t(paddedRowBytes(std::uint64_t(width_), 24));
    inPlace_ = sink_.canWriteAt();
    inPieces_ = inPlace_ && stride_ > WriteBytes;
    // The block is made before the header goes out, so a failed allocation leaves nothing written.
    outOfMemoryAsError([&] {
        blockRows_ = inPlace_ ? rowsPerWrite(stride_, height_) : height_;
        block_.assign(inPieces_ ? std::size_t(WriteBytes) : stride_ * std::size_t(blockRows_), 0);
    });
    if (inPlace_) {
        const std::vector<std::uint8_t> bytes = header();
        sink_.write(bytes.data(), bytes.size());
    }
}

void BmpWriter::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (width_ <= 0 || height_ <= 0) return;
    for (int i = 0; i < count; ++i) {
        if (inPieces_) {
            writePieces({y + i, 0, width_, width_, 3, rows[i]});
            continue;
        }
        // The row's padding is not touched here; it was zeroed once with the block.
        swapRedAndBlue(rows[i], inBlock(y + i), std::size_t(width_));
        rowDone(y + i);
    }
}

void BmpWriter::putSpan(const RowSpan& span) {
    if (width_ <= 0 || height_ <= 0) return;
    if (inPieces_) {
        writePieces(span);
        return;
    }
    swapRedAndBlue(span.pixels, inBlock(span.y) + 3 * std::size_t(span.x), std::size_t(span.count));
    if (span.endsRow()) rowDone(span.y);
}

// The block holds rows from blockFirst_ on, the file's way: its last row
// first. The padding after each row's pixels stays as the block was made:
// zero bytes.
std::uint8_t* BmpWriter::inBlock(int y) {
    // The last block may be short. With 10 rows in blocks of 4, row 0 goes to slot 3 of the first
    // block, and row 8 to slot 1 of the last, which holds two rows. A y outside the current block
    // would land outside the buffer.
    const int blockLast = blockFirst_ + std::min(blockRows_, height_ - blockFirst_) - 1;
    return block_.data() + std::size_t(blockLast - y) * stride_;
}

void BmpWriter::rowDone(int y) {
    const int blockRows = std::min(blockRows_, height_ - blockFirst_);
    const int blockLast = blockFirst_ + blockRows - 1;
    // Only the block's last row triggers the write; the earlier ones are taken to be in already.
    // For 10 rows in blocks of 4, rows 0 to 3 go 6 strides past the headers.
    if (y < blockLast) return;
    if (inPlace_)
        sink_.writeAt(HeaderBytes + std::size_t(height_ - 1 - blockLast) * stride_, block_.data(),
                      std::size_t(blockRows) * stride_);
    blockFirst_ += blockRows;
}

void BmpWriter::writePieces(const RowSpan& span) {
    const std::uint64_t row = HeaderBytes + std::uint64_t(height_ - 1 - span.y) * stride_;
    // Whole pixels only: 262144 / 3 gives 87381, and the odd byte of the block stays unused.
    const int piecePixels = int(block_.size() / 3);
    for (int done = 0; done < span.count;) {
        const int n = std::min(span.count - done, piecePixels);
        swapRedAndBlue(span.pixels + 3 * std::size_t(done), block_.data(), std::size_t(n));
        sink_.writeAt(row + 3 * std::uint64_t(span.x + done), block_.data(), 3 * std::size_t(n));
        done += n;
    }
    const std::size_t padding = stride_ - 3 * std::size_t(width_);
    // The padding goes out once, with the span that ends the row. A row of 87382 pixels has 262146
    // bytes and needs 2 more.
    if (span.endsRow() && padding > 0) {
        const std::uint8_t zeros[3] = {};
        sink_.writeAt(row + 3 * std::uint64_t(width_), zeros, padding);
    }
}

void BmpWriter::finish() {
    if (width_ <= 0 || height_ <= 0 || inPlace_) return;
    const std::vector<std::uint8_t> bytes = header();
    sink_.write(bytes.data(), bytes.size());
    sink_.write(block_.data(), block_.size());
}
