// Writes rows as an uncompressed 24-bit Windows bitmap: 14-byte file
// header, 40-byte information header, no colour table, rows bottom first,
// each padded with zero bytes to a multiple of 4. The resolution fields
// hold the one the constructor gives, or the resolution that comes with the
// rows (PictureMetadata) in pixels per metre. A picture without pixels
// writes nothing at all.
#pragma once

#include "ByteSink.h"
#include "Rows.h"

#include <cstddef>
#include <cstdint>
#include <vector>

// Size of the whole file for a width x height picture, or 0 when it does not
// fit the format's 32-bit size fields.
std::uint64_t bmp24FileSize(int width, int height);

// Takes Rgb24 rows, whole or in spans. Where the sink can write at a place,
// the headers go out at once and the rows where they belong in the file, a
// band or 256 KiB at a time (a row wider than that in pieces of it); a sink
// that
// takes its bytes in order only (a pipe) gets the whole file at the end,
// since the file holds the last row first.
//
// Throws Error::outOfMemory() at start() when the picture is too large for
// the format, and whatever the sink throws.
class BmpWriter : public RowSink {
public:
    explicit BmpWriter(ByteSink& sink, std::int32_t pixelsPerMeter = 0)
        : sink_(sink), pixelsPerMeter_(pixelsPerMeter) {}

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;
    bool takesSpans(const RowFormat&) const override { return true; }
    void putSpan(const RowSpan& span) override;

private:
    std::vector<std::uint8_t> header() const;
    // Where row y's pixels go in the block.
    std::uint8_t* inBlock(int y);
    // Row y is in the block whole: the block goes out once it is full.
    void rowDone(int y);
    // A span of a row wider than the block, out in pieces of it.
    void writePieces(const RowSpan& span);

    ByteSink& sink_;
    std::int32_t pixelsPerMeter_;
    std::int32_t xPixelsPerMeter_ = 0;
    std::int32_t yPixelsPerMeter_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::size_t stride_ = 0;
    bool inPlace_ = true;
    // Rows wider than a write go out in pieces; the block is one piece.
    bool inPieces_ = false;
    // Rows in file form on their way out, blockRows_ of them from row
    // blockFirst_ on; the whole pixel array for a sink that cannot write at
    // a place.
    std::vector<std::uint8_t> block_;
    int blockRows_ = 0;
    int blockFirst_ = 0;
};
