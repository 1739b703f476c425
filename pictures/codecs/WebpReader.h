// Decodes a WebP file through libwebp and hands its rows, top first, to a
// row sink.
//
// Lossy and lossless files, with or without alpha, and the first frame of
// an animation as a viewer shows it. The rows are Rgb24: alpha composited
// on white, as the PNG reader does. The format's bits are 32 for a picture
// with alpha, 24 without. The EXIF block (EXIF chunk), the ICC profile
// (ICCP) and the XMP packet (XMP) go with the format.
//
// libwebp decodes into a whole picture, so the reader holds the file's
// bytes and the decoded picture (and what the library keeps beside it, a
// second copy for a lossless or animated file); the memory is asked for
// before any of it is taken, and rows go out as the library finishes them.
//
// A file that ends inside the picture's data gives the rows it holds, the
// rest white, and warns (Error::fileEndsEarly()).
//
// Failures (Error): "WebP error: ..." for data that is not WebP or is
// damaged; "Stream read error" when the file ends inside its headers or a
// read fails; "Out of memory" when memory runs out, or when a file is
// far too small for the picture it claims (see webpMaxInflation). Nothing
// reaches the sink before the header is read.
#pragma once

#include <cstdint>

class ByteInput;
class RowSink;

// Beyond UnbackedClaimBytes (Memory.h) a file must hold at least its
// decoded RGBA bytes over this, as a PNG must: a picture of the format's
// largest size (16383 pixels a side) then needs a file of 1 MiB, far less
// than any photograph or drawing of that size takes. Any complete file of
// a picture up to 89 megapixels passes on its own bytes.
inline constexpr std::uint64_t webpMaxInflation = 1032;

void readWebp(ByteInput& input, RowSink& sink);
