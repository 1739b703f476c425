// The stored shape value Mask2: a 32-bit little-endian byte count N, then N
// bytes of region data (see WindowRegion). N = 0 means no region, and then
// nothing follows.
#pragma once

#include "WindowRegion.h"

#include <QByteArray>
#include <cstdint>
#include <optional>

class ByteSink;
class InputCursor;

struct Mask2Value {
    // N as stored; 0 when it could not be read.
    std::int32_t size = 0;
    // The N bytes that followed, when the stream held them all.
    QByteArray data;
    // The region those bytes describe, when they are well-formed.
    std::optional<WindowRegion> region;
};

// Reads N and the region data after it. A value that cannot stand (fewer
// than four bytes, N negative, N larger than what the stream still holds)
// gives no region and reads nothing past N, so no more is taken than the
// stream holds. Malformed region data gives no region. Nothing is reported.
Mask2Value readMask2(InputCursor& source);

// Writes N and the region's data, or N = 0 for no region. Throws
// Error::outOfMemory() for a region too large for a 32-bit N.
void writeMask2(ByteSink& sink, const WindowRegion* region);
QByteArray mask2Bytes(const WindowRegion* region);
