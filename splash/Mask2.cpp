// Reading and writing the stored shape value.
#include "Mask2.h"

#include "ByteInput.h"
#include "ByteOrder.h"
#include "ByteSink.h"
#include "Error.h"

#include <limits>

Mask2Value readMask2(InputCursor& source) {
    Mask2Value value;
    if (source.remaining() < 4) return value;
    value.size = source.i32();
    // Tested before allocating: N = 100 with 60 bytes left returns size 100, no data and no
    // region, the cursor just past N.
    if (value.size <= 0 || std::uint64_t(value.size) > source.remaining()) return value;
    value.data = QByteArray(value.size, Qt::Uninitialized);
    source.read(value.data.data(), std::size_t(value.size));
    value.region = WindowRegion::fromRegionData(value.data.constData(), value.data.size());
    return value;
}

void writeMask2(ByteSink& sink, const WindowRegion* region) {
    const std::size_t n = region ? region->regionDataSize() : 0;
    // readMask2() takes N as signed, hence this limit; thrown before the first write, it leaves
    // the sink untouched.
    if (n > std::size_t(std::numeric_limits<std::int32_t>::max())) throw Error::outOfMemory();
    std::uint8_t bytes[4];
    storeLittle32(bytes, std::uint32_t(n));
    sink.write(bytes, 4);
    if (region) region->writeRegionData(sink);
}

QByteArray mask2Bytes(const WindowRegion* region) {
    MemorySink sink;
    // Four bytes for N, then the data: a region of 48 bytes reserves 52.
    if (region) sink.reserve(qsizetype(4 + region->regionDataSize()));
    writeMask2(sink, region);
    return sink.bytes();
}
