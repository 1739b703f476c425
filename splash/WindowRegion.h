// A window region: the set of pixels a shaped window shows and takes mouse
// input in, kept as a list of rectangles in canonical form.
//
// Canonical form is the one the region data block stores: rectangles banded
// from the top, left to right within a band, every rectangle of a band as
// high as the band, no two rectangles of a band touching or overlapping, and
// no two vertically touching bands with the same horizontal spans. Any list
// of rectangles covering the same pixels gives the same canonical list, so
// writing a region that was read back yields the same bytes.
//
// The region data block (little-endian): a 32-byte header of dwSize (32),
// iType (1, rectangles), nCount, nRgnSize (16 * nCount) and the bounding
// rectangle, then nCount rectangles of four signed 32-bit values.
#pragma once

#include "RegionRect.h"

#include <QByteArray>
#include <QRegion>
#include <cstddef>
#include <optional>
#include <vector>

class ByteSink;

class WindowRegion {
public:
    static constexpr std::uint32_t headerSize = 32;
    static constexpr std::uint32_t typeRectangles = 1;
    static constexpr std::uint32_t rectSize = 16;

    // The empty region.
    WindowRegion() = default;
    // The region covered by rects, in any order, overlapping or not; empty
    // rectangles cover nothing.
    explicit WindowRegion(std::vector<RegionRect> rects);

    // Builds a region from a region data block. Only a well-formed block is
    // accepted: header size 32, type 1, a rectangle count and list size that
    // match the block's length exactly, and no empty rectangle. The stored
    // bounding rectangle is not trusted; it is recomputed.
    static std::optional<WindowRegion> fromRegionData(const void* data, std::size_t size);

    const std::vector<RegionRect>& rects() const { return rects_; }
    bool isEmpty() const { return rects_.empty(); }
    // The union of all rectangles; (0, 0, 0, 0) for the empty region.
    RegionRect bounds() const { return bounds_; }

    // Size in bytes of the region data block: 32 + 16 per rectangle.
    std::size_t regionDataSize() const { return headerSize + rectSize * rects_.size(); }
    void writeRegionData(ByteSink& sink) const;
    QByteArray regionData() const;

    // The same pixels as a QRegion, for handing the shape to a window.
    QRegion toQRegion() const;

    friend bool operator==(const WindowRegion& a, const WindowRegion& b) {
        return a.rects_ == b.rects_;
    }

private:
    std::vector<RegionRect> rects_;
    RegionRect bounds_;
};
