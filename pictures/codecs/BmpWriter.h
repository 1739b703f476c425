// Writes a picture as an uncompressed 24-bit Windows bitmap: 14-byte file
// header, 40-byte information header, no colour table, rows bottom first,
// each padded with zero bytes to a multiple of 4. A picture without pixels
// writes nothing at all.
#pragma once

#include "ByteSink.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class Picture;

// Size of the whole file for a width x height picture, or 0 when it does not
// fit the format's 32-bit size fields.
std::uint64_t bmp24FileSize(int width, int height);

// Bytes of one row in the file, padded to a multiple of 4.
std::uint64_t bmp24RowBytes(int width);

// The 54 bytes of file and information header. Throws Error::outOfMemory()
// when the picture is too large for the format.
void writeBmp24Header(ByteSink& sink, int width, int height, std::int32_t pixelsPerMeter = 0);

// Throws Error::outOfMemory() when the picture is too large for the format,
// and whatever the sink throws.
void writeBmp24(const Picture& picture, ByteSink& sink, std::int32_t pixelsPerMeter = 0);

// The same file, for rows that come one by one in no fixed order, each as
// width x 3 bytes B, G, R: the headers at once, each row where it belongs.
// Rows that follow each other downwards are gathered into large writes. The
// sink must take writeAt(). Every row must be put once before finish().
class Bmp24RowWriter {
public:
    // Throws Error::outOfMemory() when the picture is too large for the
    // format. A picture without pixels writes nothing.
    Bmp24RowWriter(ByteSink& sink, int width, int height, std::int32_t pixelsPerMeter = 0);
    void putRow(int y, const std::uint8_t* bgr);
    // Rows [y, y + count), rows[i] being row y + i, written straight from
    // where they are in one write (with the rows' padding between them).
    void putRows(int y, int count, const std::uint8_t* const* rows);
    void finish();

private:
    void flush();

    ByteSink& sink_;
    int width_;
    int height_;
    std::size_t stride_;
    // Rows [first_, first_ + count_) wait in block_, the last one first.
    std::vector<std::uint8_t> block_;
    std::vector<BytePiece> pieces_;
    std::size_t capacity_ = 0;
    int first_ = 0;
    std::size_t count_ = 0;
};
