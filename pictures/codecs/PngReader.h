// Decodes a PNG file through libpng and hands its rows, top first, to a
// row sink.
//
// Every colour type and depth: palette and grey pictures of 1, 2, 4 or 8
// bits, grey, grey with alpha, RGB and RGBA of 8 or 16 bits, interlaced or
// not. The rows are Rgb24 whatever the file: 16-bit channels scaled to 8
// bits, transparency (an alpha channel or a tRNS chunk) composited on white,
// the colour the edge pass gives to everything outside a picture. The
// format's bits are the file's own bits per pixel (a palette's depth; bit
// depth times channels otherwise). No gamma is applied: the bytes are taken
// as sRGB, as the other readers take theirs.
//
// The rows go out a band at a time; an interlaced file is decoded whole
// first, since its rows are complete only after the last of its seven
// passes. The EXIF block (eXIf), the ICC profile (iCCP) and the resolution
// (pHYs, in metres) before the pixels go with the format. libpng's warnings
// (a damaged ancillary chunk, a profile it finds wrong) go to the sink as
// Error::pngWarning() and the read goes on.
//
// Failures (Error): "PNG error: <libpng's text>" for data that is not PNG or
// is damaged (a bad CRC in a critical chunk, too little image data); "Stream
// read error" when the file ends early or a read fails; "Out of memory" when
// memory runs out, or when a file is far too small for the picture it claims
// (see pngMaxInflation). Nothing reaches the sink before the header is read.
#pragma once

#include <cstdint>

class ByteInput;
class RowSink;

// Deflate turns one byte into at most 1032 (258 bytes per 2-bit code):
// beyond UnbackedClaimBytes (Memory.h) a file must hold at least its
// decoded bytes over this, or it is refused with "Out of memory". Any
// complete file passes on its own bytes.
inline constexpr std::uint64_t pngMaxInflation = 1032;

void readPng(ByteInput& input, RowSink& sink);
