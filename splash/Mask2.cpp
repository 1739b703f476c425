// Reading and writing the stored shape value.
#include "Mask2.h"

#include "ByteSink.h"
#include "ByteSource.h"
#include "Error.h"

#include <limits>

Mask2Value readMask2(ByteSource& source) {
    Mask2Value value;
    if (source.remaining() < 4) return value;
    value.size = source.i32();
    // A rejected N stays in size: a count of 500 with 20 bytes left gives size 500, no data and no
    // region.
    if (value.size <= 0 || std::size_t(value.size) > source.remaining()) return value;
    value.data = QByteArray(reinterpret_cast<const char*>(source.current()), value.size);
    // The bytes are skipped before they are judged, so malformed region data still leaves the
    // stream just after this value.
    source.skip(std::size_t(value.size));
    value.region = WindowRegion::fromRegionData(value.data.constData(), value.data.size());
    return value;
}

void writeMask2(ByteSink& sink, const WindowRegion* region) {
    const std::size_t n = region ? region->regionDataSize() : 0;
    // Checked before the first write, so a region that is too large leaves the sink untouched. The
    // limit is the signed one because readMask2 reads N as signed.
    if (n > std::size_t(std::numeric_limits<std::int32_t>::max())) throw Error::outOfMemory();
    const std::uint32_t v = std::uint32_t(n);
    const std::uint8_t bytes[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16),
                                   std::uint8_t(v >> 24)};
    sink.write(bytes, 4);
    if (region) region->writeRegionData(sink);
}

QByteArray mask2Bytes(const WindowRegion* region) {
    MemorySink sink;
    if (region) sink.reserve(qsizetype(4 + region->regionDataSize()));
    writeMask2(sink, region);
    return sink.bytes();
}
