// Reads a Windows bitmap file from bytes into a Picture that keeps the
// file's own pixel format.
//
// Forms taken: "BM", the OS/2 core header (12 bytes) or an information
// header of 40 bytes or more (V4, V5), 1 plane, 1/4/8/16/24/32 bits per
// pixel, uncompressed, bit-field masks for 16 and 32 bits, RLE8 and RLE4,
// rows bottom-up or top-down.
//
// What comes out:
//   1, 4, 8 bits  -> bits 1, 4, 8 (Format_Indexed8), the file's palette
//                    padded with black to 2^bits entries, so every index a
//                    row can hold has a colour
//   16 bits       -> bits 16, channels expanded from the masks to 8 bits
//   24 bits       -> bits 24
//   32 bits       -> bits 32 (the alpha or unused byte is dropped)
//   RLE8, RLE4    -> bits 24; pixels the stream never writes (delta, end of
//                    line, end of bitmap, a stream that stops early) are black
// A pixel array shorter than the header announces is read as if the file
// went on with zero bytes: palette entry 0 for indexed pictures, black for
// the others. An empty source gives an empty picture.
//
// Failures (Error): "Bitmap image is not valid" for no "BM", a plane count
// other than 1, a depth or compression not listed above, a width or height
// of 0, a top-down run-length file or masks that select no channel;
// "Stream read error" when the bytes end inside the headers, masks or colour
// table; "Out of memory" when the pixels cannot be had, or when a header
// claims a picture far beyond what its file can hold (see below).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

class ByteSource;
class Picture;

// A header's word alone buys at most this much pixel memory. Beyond it the
// file must back the claim: an uncompressed file must hold at least half of
// the pixel array it announces, a run-length stream must be long enough to
// fill the picture (one 2-byte run covers at most 255 pixels). A truncated
// or sparse file past both limits fails with "Out of memory" instead of
// making us commit gigabytes to a few hundred bytes of header. 256 MiB is a
// 24-bit picture of about 89 megapixels; any complete file, 500 megapixels
// and more, passes on its own bytes.
inline constexpr std::uint64_t bmpUnbackedPictureBytes = std::uint64_t(256) << 20;

// Reads from the source's position to its end.
Picture readBmp(ByteSource& source);

// The pixels of an uncompressed 24-bit bitmap whose bytes hold all of them,
// where they lie: row y (counted from the top) at first + y * stride, B, G, R
// per pixel. readBmp gives exactly these pixels (as R, G, B) for such a file.
// Empty for every other file, which only readBmp reads. Reads from the
// source's position, which it leaves where it was.
struct Bmp24Pixels {
    const std::uint8_t* first = nullptr;
    std::ptrdiff_t stride = 0;
    // Where row 0 lies from the source's position.
    std::uint64_t firstOffset = 0;
    int width = 0;
    int height = 0;
};
std::optional<Bmp24Pixels> completeBmp24Pixels(ByteSource source);
