// Writes a picture as an uncompressed 24-bit Windows bitmap: 14-byte file
// header, 40-byte information header, no colour table, rows bottom first,
// each padded with zero bytes to a multiple of 4. A picture without pixels
// writes nothing at all.
#pragma once

#include <cstdint>

class ByteSink;
class Picture;

// Size of the whole file for a width x height picture, or 0 when it does not
// fit the format's 32-bit size fields.
std::uint64_t bmp24FileSize(int width, int height);

// Throws Error::outOfMemory() when the picture is too large for the format,
// and whatever the sink throws.
void writeBmp24(const Picture& picture, ByteSink& sink, std::int32_t pixelsPerMeter = 0);
