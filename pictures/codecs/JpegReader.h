// Decodes a JPEG file through libjpeg and hands its rows, top first, to a
// row sink.
//
// Full size, block smoothing on, the accurate integer DCT. The rows are
// Rgb24 (bits 24) unless the file is grayscale or the display runs at 8
// bits per pixel or fewer: then Indexed8 (bits 8) with a palette of at most
// 236 colours, reduced by libjpeg itself (236 evenly spaced greys for a
// grayscale file). Four-component files (CMYK, and YCCK, which the library
// turns into CMYK) are converted to RGB; Adobe's marker means the values
// are stored inverted, as Photoshop writes them.
//
// The file is read as libjpeg asks for it and the rows go out a band at a
// time: a read holds a band and libjpeg's own few rows (a progressive file
// adds the library's coefficient buffer, a colour file for an 8-bit display
// its two-pass colour reduction buffer).
//
// Failures (Error): "JPEG error #<code>" with libjpeg's message code for any
// fatal library error, header or body alike (JERR_NO_SOI for data that is
// not JPEG, JERR_INPUT_EMPTY for no data at all). The library's warnings go
// to the sink (RowSink::warn) and the read goes on: a truncated file
// decodes with the library's grey filling and warns
// Error::fileEndsEarly(), damaged data Error::pictureDataDamaged(). "Out of memory"
// when memory runs out, or when a file is far too small for the picture its
// header claims (see jpegUnbackedPixels). "JPEG error #1000"
// (jpegTooManyScans) for a file of more than jpegMaxScans scans. A read the
// system fails is a "Stream read error". Nothing reaches the sink before the
// header is read.
#pragma once

#include <cstdint>

class ByteInput;
class RowSink;

struct JpegReadOptions {
    // Decided once at program start from the screen's depth.
    bool eightBitDisplay = false;
};

// A header's word alone buys at most this many pixels; beyond them the
// file must be long enough to describe the picture, at the least one bit
// per 32 x 32 pixels (a DC-only scan of the most subsampled component,
// Huffman-coded). Any complete Huffman-coded file passes on its own bytes;
// a few hundred bytes claiming 65500 x 65500 fail with "Out of memory".
// The cap counts pixels rather than bytes of the picture because decoding
// time follows the pixels whatever the output form: a truncated file is
// decoded to its full size with grey filling, and 16 Mi pixels keep that
// to about a second at worst (progressive, colour-reduced for an 8-bit
// display). Arithmetic-coded files can describe a flat picture in almost
// no bytes, so a large one that is also tiny is refused too: beyond the
// cap nothing tells it from a bomb.
inline constexpr std::uint64_t jpegUnbackedPixels = std::uint64_t(1) << 24;
inline constexpr std::uint64_t jpegPixelsPerFileByte = 32 * 32 * 8;

// A file of more scans than this fails with "JPEG error #<jpegTooManyScans>"
// (libjpeg-turbo's own tools stop at the same count): each scan of a
// progressive file passes over the whole picture's coefficients, so a
// small file of thousands of scans would otherwise take minutes. The code
// lies past the library's own message codes (which end below 200).
inline constexpr int jpegMaxScans = 500;
inline constexpr int jpegTooManyScans = 1000;

void readJpeg(ByteInput& input, RowSink& sink, const JpegReadOptions& options = {});
