#include "ReadMemory.h"

#include "Error.h"
#include "Memory.h"
#include "Rows.h"

#include <algorithm>

void requireReadMemory(std::uint64_t own, const RowSink& sink, RowFormat& format, bool backed) {
    const std::uint64_t need = addBytes(own, sink.memoryFor(format));
    const std::uint64_t picture =
        multiplyBytes(paddedRowBytes(std::uint64_t(format.width), 8 * format.bytesPerPixel()),
                      std::uint64_t(format.height));
    const std::uint64_t claim = std::max(need, picture);
    if (claim > UnbackedClaimBytes && !backed) throw Error::outOfMemory();
    requireMemory(need);
    format.roomToGrow = backed ? NoMemoryCap : UnbackedClaimBytes - claim;
}
