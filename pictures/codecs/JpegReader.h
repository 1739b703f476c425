// Decodes a JPEG file held in memory into a Picture, through libjpeg.
//
// Full size, block smoothing on, the accurate integer DCT. The picture is
// 24 bits (R, G, B) unless the file is grayscale or the display runs at 8
// bits per pixel or fewer: then 8 bits with a palette of at most 236
// colours, reduced by libjpeg itself (236 evenly spaced greys for a
// grayscale file). Four-component files (CMYK, and YCCK, which the library
// turns into CMYK) are converted to RGB; Adobe's marker means the values
// are stored inverted, as Photoshop writes them.
//
// Rows are decoded straight into the picture: an open costs the picture,
// the file's bytes and libjpeg's few rows (a progressive file adds the
// library's coefficient buffer, a colour file for an 8-bit display its
// two-pass colour reduction buffer).
//
// Failures (Error): "JPEG error #<code>" with libjpeg's message code for any
// fatal library error, header or body alike (JERR_NO_SOI for data that is
// not JPEG, JERR_INPUT_EMPTY for no data at all); warnings are dropped, so
// a truncated file decodes with the library's grey filling. "Out of memory"
// when the pixels cannot be had, or when a Huffman-coded file is far too
// small for the picture its header claims (see jpegUnbackedPictureBytes).
#pragma once

#include <cstdint>

class ByteSource;
class Picture;

struct JpegReadOptions {
    // Decided once at program start from the screen's depth.
    bool eightBitDisplay = false;
};

// A header's word alone buys at most this much pixel memory; beyond it a
// Huffman-coded file must be long enough to describe the picture, at the
// least one bit per 32 x 32 pixels (a DC-only scan of the most subsampled
// component). Any real file passes on its own bytes; a few hundred bytes
// claiming 65500 x 65500 do not. Arithmetic-coded files can describe flat
// pictures in almost no bytes and are taken at their word.
inline constexpr std::uint64_t jpegUnbackedPictureBytes = std::uint64_t(256) << 20;
inline constexpr std::uint64_t jpegPixelsPerFileByte = 32 * 32 * 8;

// Reads from the source's position to its end.
Picture readJpeg(ByteSource& source, const JpegReadOptions& options = {});
