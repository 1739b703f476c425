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
// picture it claims, or a strip or tile for its bytes (see tiffMaxInflation). Nothing reaches the
// sink before the directory is read and checked.
#pragma once

#include <cstdint>

class ByteInput;
class RowSink;

// What one stored byte of a strip or tile can decode to at most: 2 for no
// compression (a strip may be cut to half its bytes), 64 for PackBits (128
// bytes of a run in 2), 1032 for Deflate, 4096 for LZW (the longest string
// per 12-bit code) and for JPEG. Beyond UnbackedClaimBytes (Memory.h) each
// strip or tile must hold its decoded bytes over this in bytes of its own,
// which no other strip or tile shares, or the file is refused with "Out of
// memory".
std::uint64_t tiffMaxInflation(std::uint16_t compression);

void readTiff(ByteInput& input, RowSink& sink);
