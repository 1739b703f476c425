#include "ReadMemory.h"

#include "Error.h"
#include "Memory.h"
#include "Rows.h"

#include <algorithm>

void requireBacked(std::uint64_t bytes, std::uint64_t backing) {
    if (bytes > UnbackedClaimBytes && bytes > backing) throw Error::outOfMemory();
}

void requireReadMemory(std::uint64_t own, const RowSink& sink, RowFormat& format,
                       bool pictureBacked, std::uint64_t backing) {
    const std::uint64_t need = addBytes(own, sink.memoryFor(format));
    const std::uint64_t picture =
        multiplyBytes(paddedRowBytes(std::uint64_t(format.width), 8 * format.bytesPerPixel()),
                      std::uint64_t(format.height));
    const std::uint64_t claim = std::max(need, picture);
    // What the sinks take whatever the height, for the picture's width: for
    // a row, or two where the picture has more (the pass takes one row in
    // spans, but more than one whole).
    RowFormat row = format;
    row.height = std::min(format.height, 2);
    const bool backed = pictureBacked && sink.memoryFor(row) <= backing;
    if (claim > UnbackedClaimBytes && !backed) throw Error::outOfMemory();
    requireMemory(need);
    format.roomToGrow = backed ? NoMemoryCap : UnbackedClaimBytes - claim;
}
