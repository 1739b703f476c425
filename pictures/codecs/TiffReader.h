// Decodes the first picture of a TIFF file through libtiff and hands its
// rows, top first, to a row sink.
//
// Taken: strips or tiles, one plane (or one sample), unsigned samples;
// grey (black or white as zero) of 1, 2, 4, 8 or 16 bits, RGB of 8 or 16
// bits, palette pictures of 1, 2, 4 or 8 bits, and YCbCr in JPEG-compressed
// files; an alpha channel after the colours is composited on white, the
// colour the edge pass gives to everything outside a picture; no
// compression, LZW, Deflate, PackBits or JPEG. The rows are Rgb24, 16-bit
// channels scaled to 8 bits; the format's bits are the file's own bits per
// pixel (bits per sample times samples). The orientation tag is carried
// with the EXIF block, not applied. The ICC profile, the resolution and an
// EXIF block made from the file's own directories go with the format.
// libtiff's warnings go to the sink as Error::tiffWarning() (see
// TiffClient.h) and the read goes on.
//
// A strip file is read a row at a time, a tiled one a row of tiles at a
// time; libtiff holds a strip's or a tile's compressed bytes.
//
// Failures (Error): "TIFF <what> is not supported" naming the compression,
// colour space, sample depth or layout the reader does not take; "TIFF
// error: <libtiff's text>" for data that is not TIFF or is damaged; "Out of
// memory" when memory runs out, or when a file is far too small for the
// picture it claims (see tiffMaxInflation). Nothing reaches the sink before
// the directory is read and checked.
#pragma once

#include <cstdint>

class ByteInput;
class RowSink;

// What one byte of a compressed file can decode to at most, over every
// compression taken (LZW's longest string per 12-bit code; Deflate, PackBits
// and JPEG give less). Beyond UnbackedClaimBytes (Memory.h) a compressed
// file must hold at least its decoded bytes over this, an uncompressed one
// at least half of them, or it is refused with "Out of memory".
inline constexpr std::uint64_t tiffMaxInflation = 4096;

void readTiff(ByteInput& input, RowSink& sink);
