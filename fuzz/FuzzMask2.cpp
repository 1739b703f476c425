// libFuzzer target: the stored shape value Mask2 and the region data parser.
//
// The input is read as a Mask2 value, and also handed whole to the region
// data parser, so the parser is reached without the fuzzer first having to
// learn the byte count in front. A region that is accepted must write back
// to bytes that read again as the same region (canonical form is a fixed
// point), and a Mask2 value must never claim more bytes than it holds.
#include "ByteInput.h"
#include "Mask2.h"
#include "WindowRegion.h"

#include <QByteArray>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

void checkRoundTrip(const WindowRegion& region) {
    const QByteArray data = region.regionData();
    if (std::size_t(data.size()) != region.regionDataSize()) std::abort();
    const auto again = WindowRegion::fromRegionData(data.constData(), std::size_t(data.size()));
    if (!again || !(*again == region)) std::abort();

    const QByteArray stored = mask2Bytes(&region);
    MemoryInput input(stored.constData(), std::size_t(stored.size()));
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    if (!value.region || !(*value.region == region) || source.remaining() != 0) std::abort();

    // The shape handed to a window covers the same rectangles.
    const QRegion q = region.toQRegion();
    if (region.isEmpty() != q.isEmpty()) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    if (value.region) {
        if (value.size < 0 || std::size_t(value.size) + 4 > size) std::abort();
        if (std::size_t(value.data.size()) != std::size_t(value.size)) std::abort();
        checkRoundTrip(*value.region);
    }
    if (const auto region = WindowRegion::fromRegionData(data, size)) checkRoundTrip(*region);
    return 0;
}
