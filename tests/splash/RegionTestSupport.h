// Helpers for the region tests: region data blocks built field by field,
// and a check of the canonical banded form that does not trust the code
// under test.
#pragma once

#include "FileBytes.h"
#include "RegionRect.h"

#include <QByteArray>
#include <QRect>
#include <QRegion>
#include <algorithm>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <vector>

// Supplies the region tests with a second, independent view of rectangles and region data.
// RegionDataFields turns a rectangle list into a consistent block, lets a test alter single
// fields, and then serialises whatever the fields hold through appendRect. In the other direction
// rectAt decodes one rectangle from raw bytes, while qregionOf and isCanonical judge a list by its
// pixels and by its order. All rectangles have exclusive right and bottom edges.
inline void PrintTo(const RegionRect& r, std::ostream* os) {
    *os << '(' << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ')';
}

// Writes 16 bytes in the order left, top, right, bottom, which rectAt reads back. The cast keeps
// the bits of a negative coordinate, so -1 is written as FF FF FF FF.
inline void appendRect(QByteArray& bytes, const RegionRect& r) {
    appendLittle32(bytes, std::uint32_t(r.left));
    appendLittle32(bytes, std::uint32_t(r.top));
    appendLittle32(bytes, std::uint32_t(r.right));
    appendLittle32(bytes, std::uint32_t(r.bottom));
}

// Fields of a region data block, well-formed until a test spoils one.
struct RegionDataFields {
    std::uint32_t dwSize = 32;
    std::uint32_t iType = 1;
    std::uint32_t nCount = 0;
    std::uint32_t nRgnSize = 0;
    RegionRect bound;
    std::vector<RegionRect> rects;

    static RegionDataFields of(std::vector<RegionRect> rects) {
        RegionDataFields f;
        f.nCount = std::uint32_t(rects.size());
        // Each rectangle takes 16 bytes, so two rectangles give 32. The 32 header bytes are not
        // counted here.
        f.nRgnSize = 16 * f.nCount;
        f.rects = std::move(rects);
        for (const RegionRect& r : f.rects) {
            // The first rectangle seeds the bound. Merging it with the default bound instead would
            // draw that value into the union.
            if (&r == &f.rects.front()) {
                f.bound = r;
                continue;
            }
            f.bound.left = std::min(f.bound.left, r.left);
            f.bound.top = std::min(f.bound.top, r.top);
            f.bound.right = std::max(f.bound.right, r.right);
            f.bound.bottom = std::max(f.bound.bottom, r.bottom);
        }
        return f;
    }

    // Nothing is recomputed here: a changed nCount, nRgnSize or bound goes out as it stands, even
    // when it contradicts rects. That is how a test spoils one field alone.
    QByteArray bytes() const {
        QByteArray b;
        appendLittle32(b, dwSize);
        appendLittle32(b, iType);
        appendLittle32(b, nCount);
        appendLittle32(b, nRgnSize);
        appendRect(b, bound);
        for (const RegionRect& r : rects)
            appendRect(b, r);
        return b;
    }
};

inline RegionRect rectAt(const QByteArray& bytes, qsizetype offset) {
    return {std::int32_t(little32(bytes, offset)), std::int32_t(little32(bytes, offset + 4)),
            std::int32_t(little32(bytes, offset + 8)), std::int32_t(little32(bytes, offset + 12))};
}

inline QRegion qregionOf(const std::vector<RegionRect>& rects) {
    QRegion region;
    // QRect takes a width and a height, so {5, 0, 8, 1} becomes a 3 by 1 rectangle at (5, 0).
    // Empty and inverted rectangles add no pixels.
    for (const RegionRect& r : rects)
        if (!r.isEmpty()) region += QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
    return region;
}

// Banded from the top, left to right within a band, every rectangle of a
// band as high as the band, no two rectangles of a band touching, and no
// two touching bands with the same spans.
inline ::testing::AssertionResult isCanonical(const std::vector<RegionRect>& rects) {
    struct Band {
        std::size_t start, end;
    };
    std::vector<Band> bands;
    for (std::size_t i = 0; i < rects.size(); ++i) {
        const RegionRect& r = rects[i];
        if (r.isEmpty()) return ::testing::AssertionFailure() << "rectangle " << i << " is empty";
        // A rectangle with the top of the last band joins that band; any other top opens a new
        // one. The band's first rectangle stands for its top and bottom.
        if (!bands.empty() && rects[bands.back().start].top == r.top) {
            if (rects[bands.back().start].bottom != r.bottom)
                return ::testing::AssertionFailure() << "rectangle " << i << " breaks its band";
            // Equality fails too: spans 0 to 3 and 3 to 6 touch and should have been one span from
            // 0 to 6.
            if (r.left <= rects[i - 1].right)
                return ::testing::AssertionFailure()
                       << "rectangle " << i << " touches or precedes its left neighbour";
            bands.back().end = i + 1;
        } else {
            bands.push_back({i, i + 1});
        }
    }
    for (std::size_t b = 1; b < bands.size(); ++b) {
        const Band above = bands[b - 1];
        const Band band = bands[b];
        const RegionRect& a = rects[above.start];
        const RegionRect& r = rects[band.start];
        if (r.top < a.bottom)
            return ::testing::AssertionFailure()
                   << "band at rectangle " << band.start << " does not lie below the one above";
        // Only bands without a gap and with equally many spans can repeat each other, so other
        // pairs need no comparison.
        if (r.top != a.bottom || band.end - band.start != above.end - above.start) continue;
        bool same = true;
        for (std::size_t k = 0; k < band.end - band.start; ++k)
            same = same && rects[band.start + k].left == rects[above.start + k].left &&
                   rects[band.start + k].right == rects[above.start + k].right;
        if (same)
            return ::testing::AssertionFailure()
                   << "band at rectangle " << band.start << " repeats the one above";
    }
    return ::testing::AssertionSuccess();
}
