// Reads a Windows bitmap file and hands its rows, top first, to a row sink,
// in the file's own pixel format.
//
// Forms taken: "BM", the OS/2 core header (12 bytes) or an information
// header of 40 bytes or more (V4, V5), 1 plane, 1/4/8/16/24/32 bits per
// pixel, uncompressed, bit-field masks for 16 and 32 bits, RLE8 and RLE4,
// rows bottom-up or top-down.
//
// What comes out:
//   1, 4, 8 bits  -> Indexed8 rows, bits 1, 4, 8, the file's palette padded
//                    with black to 2^bits entries, so every index a row can
//                    hold has a colour; the file's table is the colours its
//                    header counts (at most 2^bits) that lie before the
//                    pixel offset
//   16 bits       -> Rgb24 rows, bits 16, channels expanded from the masks
//   24 bits       -> Rgb24 rows, bits 24
//   32 bits       -> Rgb24 rows, bits 32 (the alpha or unused byte dropped)
//   RLE8, RLE4    -> Rgb24 rows, bits 24; pixels the stream never writes
//                    (delta, end of line, end of bitmap, a stream that stops
//                    early) are black
// A pixel array shorter than the header announces is read as if the file
// went on with zero bytes: palette entry 0 for indexed pictures, black for
// the others. An empty input gives an empty picture (0 x 0, 24 bits).
//
// Uncompressed files are read a band of rows at a time (a bottom-up file
// from its end), so only a band is held; a run-length file is expanded
// whole first, since its rows can only be found by reading from the start.
//
// Failures (Error): "Bitmap image is not valid" for no "BM", a plane count
// other than 1, a depth or compression not listed above, a width or height
// of 0, a top-down run-length file or masks that select no channel;
// "Stream read error" when the bytes end inside the headers, masks or colour
// table; "Out of memory" when memory runs out, or when a header claims a
// picture far beyond what its file can hold (see below). Nothing reaches
// the sink before the headers are read and checked.
#pragma once

#include <cstdint>

class ByteInput;
class RowSink;

// A header's word alone buys at most UnbackedClaimBytes (Memory.h) of
// memory, counted over the reader and every sink its rows go to (the
// picture, the edge pass, a writer's buffers), and never less than the
// picture itself would take, kept or not. Beyond it the file must back
// the claim: an uncompressed file must hold at least half of the pixel
// array it announces, a run-length stream must be long enough to fill the
// picture (one 2-byte run covers at most 255 pixels). A truncated or sparse
// file past both limits fails with "Out of memory" instead of making us
// commit gigabytes to a few hundred bytes of header; any complete file
// passes on its own bytes. Any read whose memory the process cannot have
// fails with "Out of memory" before it takes any.
void readBmp(ByteInput& input, RowSink& sink);
