// Region data in and out, and the sweep that brings any rectangle list into
// canonical banded form.
#include "WindowRegion.h"

#include "ByteInput.h"
#include "ByteOrder.h"
#include "ByteSink.h"

#include <QRect>
#include <algorithm>
#include <limits>
#include <utility>

namespace {

using Span = std::pair<std::int32_t, std::int32_t>; // left, right

// Sweeps the rectangles from the top: between each two consecutive edges
// the covered spans are merged, and a band equal to the one just above it
// (and touching it) extends that band instead of starting a new one.
std::vector<RegionRect> canonicalRects(std::vector<RegionRect> rects) {
    // Has to run before the edges are collected: the sweep takes each rectangle to cover at least
    // one pixel, and an empty one could put a span without width into a band.
    std::erase_if(rects, [](const RegionRect& r) { return r.isEmpty(); });
    if (rects.empty()) return {};

    std::vector<std::int32_t> edges;
    edges.reserve(rects.size() * 2);
    for (const RegionRect& r : rects) {
        edges.push_back(r.top);
        edges.push_back(r.bottom);
    }
    // Between two neighbouring distinct edges no rectangle starts or ends, so one set of spans
    // holds for the whole strip. Rectangles covering rows 0-10 and 5-15 give the edges 0, 5, 10,
    // 15 and so three strips.
    std::sort(edges.begin(), edges.end());
    edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
    // Sorting by top lets next walk the list once. The order among equal tops is irrelevant, as
    // the spans are sorted again in each strip.
    std::sort(rects.begin(), rects.end(),
              [](const RegionRect& a, const RegionRect& b) { return a.top < b.top; });

    std::vector<RegionRect> out;
    std::vector<RegionRect> active;
    std::vector<Span> spans;
    std::vector<Span> previousSpans;
    std::size_t previousBandStart = 0;
    bool havePrevious = false;
    std::int32_t previousBottom = 0;
    std::size_t next = 0;

    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
        const std::int32_t y0 = edges[i];
        const std::int32_t y1 = edges[i + 1];
        // Bottoms are exclusive, so a rectangle ending at y0 leaves before this strip. After the
        // additions below, every active rectangle covers the strip from y0 to y1 in full.
        std::erase_if(active, [y0](const RegionRect& r) { return r.bottom <= y0; });
        while (next < rects.size() && rects[next].top <= y0)
            active.push_back(rects[next++]);
        // A vertical gap. previousBottom keeps its old value, so the next band cannot be taken for
        // a continuation of the one above the gap.
        if (active.empty()) continue;

        spans.clear();
        for (const RegionRect& r : active)
            spans.emplace_back(r.left, r.right);
        std::sort(spans.begin(), spans.end());
        // Merges in place; merged is the index of the last span kept. Touching spans join too:
        // (0,10), (10,20), (15,18), (30,40) become (0,20), (30,40), where max stops the nested
        // (15,18) from shortening the first.
        std::size_t merged = 0;
        for (std::size_t k = 1; k < spans.size(); ++k) {
            if (spans[k].first <= spans[merged].second)
                spans[merged].second = std::max(spans[merged].second, spans[k].second);
            else
                spans[++merged] = spans[k];
        }
        spans.resize(merged + 1);

        // Two rectangles (0,0,10,5) and (0,5,10,9) end here as the single (0,0,10,9).
        if (havePrevious && previousBottom == y0 && spans == previousSpans) {
            for (std::size_t k = previousBandStart; k < out.size(); ++k)
                out[k].bottom = y1;
        } else {
            previousBandStart = out.size();
            for (const Span& s : spans)
                out.push_back({s.first, y0, s.second, y1});
            std::swap(previousSpans, spans);
            havePrevious = true;
        }
        previousBottom = y1;
    }
    return out;
}

// Same field order as fromRegionData reads. The unsigned casts keep the bit pattern, so negative
// coordinates survive the round trip.
void putRect(std::uint8_t* p, const RegionRect& r) {
    storeLittle32(p, std::uint32_t(r.left));
    storeLittle32(p + 4, std::uint32_t(r.top));
    storeLittle32(p + 8, std::uint32_t(r.right));
    storeLittle32(p + 12, std::uint32_t(r.bottom));
}

} // namespace

WindowRegion::WindowRegion(std::vector<RegionRect> rects)
    : rects_(canonicalRects(std::move(rects))) {
    if (rects_.empty()) return;
    // Bands run downwards, so the first top and the last bottom are final; left and right can lie
    // in any band and need the scan.
    bounds_ = {rects_.front().left, rects_.front().top, rects_.front().right, rects_.back().bottom};
    for (const RegionRect& r : rects_) {
        bounds_.left = std::min(bounds_.left, r.left);
        bounds_.right = std::max(bounds_.right, r.right);
    }
}

std::optional<WindowRegion> WindowRegion::fromRegionData(const void* data, std::size_t size) {
    if (size < headerSize) return std::nullopt;
    MemoryInput input(data, size);
    InputCursor source(input);
    const std::uint32_t dwSize = source.u32();
    const std::uint32_t iType = source.u32();
    // Widened to 64 bits so that the products below cannot wrap: in 32 bits a count of 0x10000000
    // times 16 would give 0 and match a block with no rectangles.
    const std::uint64_t nCount = source.u32();
    const std::uint64_t nRgnSize = source.u32();
    if (dwSize != headerSize || iType != typeRectangles || nRgnSize != rectSize * nCount ||
        size != headerSize + rectSize * nCount)
        return std::nullopt;
    source.skip(16); // rcBound: recomputed from the rectangles

    // The exact length check above limits this allocation to what the block really holds. A count
    // of 0 passes and gives the empty region, not nullopt.
    std::vector<RegionRect> rects(nCount);
    for (RegionRect& r : rects) {
        r.left = source.i32();
        r.top = source.i32();
        r.right = source.i32();
        r.bottom = source.i32();
        if (r.isEmpty()) return std::nullopt;
    }
    // The constructor bands the list again, so overlapping or unsorted rectangles are accepted and
    // may come out as a different count.
    return WindowRegion(std::move(rects));
}

void WindowRegion::writeRegionData(ByteSink& sink) const {
    std::uint8_t header[headerSize];
    storeLittle32(header, headerSize);
    storeLittle32(header + 4, typeRectangles);
    storeLittle32(header + 8, std::uint32_t(rects_.size()));
    storeLittle32(header + 12, std::uint32_t(rectSize * rects_.size()));
    putRect(header + 16, bounds_);
    sink.write(header, sizeof header);

    // Rectangles go out in blocks so a large region is not copied whole.
    constexpr std::size_t blockRects = 256;
    std::uint8_t block[blockRects * rectSize];
    // 600 rectangles go out as 256, 256 and 88; the empty region writes the header alone.
    for (std::size_t first = 0; first < rects_.size(); first += blockRects) {
        const std::size_t count = std::min(blockRects, rects_.size() - first);
        for (std::size_t k = 0; k < count; ++k)
            putRect(block + k * rectSize, rects_[first + k]);
        sink.write(block, count * rectSize);
    }
}

QByteArray WindowRegion::regionData() const {
    MemorySink sink;
    sink.reserve(qsizetype(regionDataSize()));
    writeRegionData(sink);
    return sink.bytes();
}

QRegion WindowRegion::toQRegion() const {
    // Built from corner points: r - l may not fit an int even when both
    // corners do.
    std::vector<QRect> qrects;
    qrects.reserve(rects_.size());
    // QRect's corners are inclusive while right and bottom here are exclusive: 0 to 10 ends at
    // pixel 9.
    for (const RegionRect& r : rects_)
        qrects.emplace_back(QPoint(r.left, r.top), QPoint(r.right - 1, r.bottom - 1));
    QRegion region;
    // setRects takes the list as it stands and needs it banded and sorted, which the canonical
    // form of rects_ provides.
    region.setRects(qrects.data(), int(qrects.size()));
    return region;
}
