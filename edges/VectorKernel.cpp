// The row kernel: the rules on a vector of pixels at once, written once with
// Highway and compiled for every instruction set it offers on the platform
// (SSSE3, SSE4, AVX2, AVX-512 on x86; NEON, SVE on ARM; a portable one, a
// pixel at a time, everywhere); the best one the processor has is chosen
// when the program first runs it.
//
// Per channel, the largest difference between a pixel and its four
// neighbours is that to their lowest or to their highest value, so one
// saturating subtraction each way decides all four comparisons; the largest
// over the three channels then decides "some channel differs".
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "VectorKernel.cpp"
#include "EdgeKernels.h"

#include <cstring>
#include <hwy/cache_control.h>
#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace edges::kernels::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

using D = hn::CappedTag<std::uint8_t, BlockPixels>;
using V = hn::Vec<D>;

// Decides the pixels [x, x + lanes) of the row.
template <bool AllFound>
HWY_INLINE void DecideBlock(D d, const PlaneWindow& rows, const Columns& columns, std::size_t x,
                            V depth, V* out) {
    const V white = hn::Set(d, 0xFF);
    V pixel[3];
    // Per channel, the largest difference from a neighbour is that from
    // the lowest or from the highest of them.
    V fromNeighbours = hn::Zero(d);
    V fromLastEdge = hn::Zero(d);
    for (int c = 0; c < 3; ++c) {
        const std::uint8_t* row = rows.row[c] + x;
        const V v = hn::Load(d, row);
        const V left = hn::LoadU(d, row - 1);
        const V right = hn::LoadU(d, row + 1);
        const V up = hn::Load(d, rows.up[c] + x);
        const V below = hn::Load(d, rows.below[c] + x);
        const V last = hn::Load(d, columns.last[c] + x);
        V lowest = hn::Min(hn::Min(left, right), hn::Min(up, below));
        V highest = hn::Max(hn::Max(left, right), hn::Max(up, below));
        if constexpr (AllFound) {
            // In a found column LastEdgeColor counts like a neighbour.
            lowest = hn::Min(lowest, last);
            highest = hn::Max(highest, last);
        } else {
            fromLastEdge = hn::Max(fromLastEdge,
                                   hn::Max(hn::SaturatedSub(v, last), hn::SaturatedSub(last, v)));
        }
        fromNeighbours = hn::Max(
            fromNeighbours, hn::Max(hn::SaturatedSub(v, lowest), hn::SaturatedSub(highest, v)));
        pixel[c] = v;
    }
    const auto byNeighbour = hn::Lt(depth, fromNeighbours);
    auto marked = byNeighbour;
    if constexpr (!AllFound) {
        // LastEdgeColor counts only below a column's first pixel marked
        // through a neighbour.
        const auto wasFound = hn::MaskFromVec(hn::Load(d, columns.found + x));
        marked = hn::Or(byNeighbour, hn::And(wasFound, hn::Lt(depth, fromLastEdge)));
        hn::Store(hn::VecFromMask(d, hn::Or(wasFound, byNeighbour)), d, columns.found + x);
    }
    for (int c = 0; c < 3; ++c) {
        std::uint8_t* last = columns.last[c] + x;
        hn::Store(hn::IfThenElse(marked, pixel[c], hn::Load(d, last)), d, last);
        out[c] = hn::IfThenElse(marked, pixel[c], white);
    }
}

template <bool AllFound>
void DecideRowOn(const PlaneWindow& rows, const Columns& columns, std::size_t width,
                 std::uint8_t depth, std::uint8_t* HWY_RESTRICT out) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V depthV = hn::Set(d, depth);
    V result[3];
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        if (rows.nextPixels) {
            // The same pixels of the next row, a cache line at a time.
            const std::uint8_t* next = rows.nextPixels + 3 * x;
            for (std::size_t line = 0; line < 3 * lanes; line += 64)
                hwy::Prefetch(next + line);
        }
        DecideBlock<AllFound>(d, rows, columns, x, depthV, result);
        hn::StoreInterleaved3(result[0], result[1], result[2], d, out + 3 * x);
    }
    if (x == width) return;
    // The last pixels, fewer than a vector: decided as a whole vector (the
    // planes and state are padded), written through a block of their own.
    HWY_ALIGN std::uint8_t decided[3 * BlockPixels];
    DecideBlock<AllFound>(d, rows, columns, x, depthV, result);
    hn::StoreInterleaved3(result[0], result[1], result[2], d, decided);
    std::memcpy(out + 3 * x, decided, 3 * (width - x));
}

void DecideRow(const PlaneWindow& rows, const Columns& columns, std::size_t width,
               std::uint8_t depth, bool allFound, std::uint8_t* out) {
    if (allFound)
        DecideRowOn<true>(rows, columns, width, depth, out);
    else
        DecideRowOn<false>(rows, columns, width, depth, out);
}

void SplitRow(const std::uint8_t* HWY_RESTRICT pixels, std::size_t width,
              std::uint8_t* const planes[3]) {
    const hn::CappedTag<std::uint8_t, BlockPixels> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t x = 0;
    for (; x + lanes <= width; x += lanes) {
        hn::Vec<decltype(d)> red, green, blue;
        hn::LoadInterleaved3(d, pixels + 3 * x, red, green, blue);
        hn::Store(red, d, planes[0] + x);
        hn::Store(green, d, planes[1] + x);
        hn::Store(blue, d, planes[2] + x);
    }
    for (; x < width; ++x) {
        planes[0][x] = pixels[3 * x];
        planes[1][x] = pixels[3 * x + 1];
        planes[2][x] = pixels[3 * x + 2];
    }
}

std::size_t FindHeadChanges(const std::uint8_t* const row[3], const std::uint8_t* found,
                            const HeadPlanes& heads, std::size_t width,
                            std::uint32_t* HWY_RESTRICT changed, bool& notWhite) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V white = hn::Set(d, 0xFF);
    std::size_t count = 0;
    V anyNotWhite = hn::Zero(d);
    // The planes and the state are padded to whole blocks, and columns past
    // the width have ended.
    for (std::size_t x = 0; x < width; x += lanes) {
        const V ended = hn::Load(d, heads.ended + x);
        const V wasFound = hn::Load(d, found + x);
        V differs = hn::Zero(d);
        V allWhite = white;
        for (int c = 0; c < 3; ++c) {
            const V pixel = hn::Load(d, row[c] + x);
            differs = hn::Or(differs, hn::Xor(pixel, hn::Load(d, heads.color[c] + x)));
            allWhite = hn::And(allWhite, pixel);
        }
        const V inHead = hn::AndNot(hn::Or(ended, wasFound), white);
        anyNotWhite = hn::Or(anyNotWhite, hn::AndNot(allWhite, inHead));
        const V changes = hn::Or(hn::AndNot(ended, wasFound), hn::And(inHead, differs));
        if (hn::AllTrue(d, hn::Eq(changes, hn::Zero(d)))) continue;
        const std::size_t end = x + lanes < width ? x + lanes : width;
        for (std::size_t i = x; i < end; ++i) {
            if (heads.ended[i]) continue;
            if (found[i] || row[0][i] != heads.color[0][i] || row[1][i] != heads.color[1][i] ||
                row[2][i] != heads.color[2][i])
                changed[count++] = std::uint32_t(i);
        }
    }
    notWhite = !hn::AllTrue(d, hn::Eq(anyNotWhite, hn::Zero(d)));
    return count;
}

std::size_t NextNotWhite(const std::uint8_t* HWY_RESTRICT pixels, std::size_t x,
                         std::size_t width) {
    const D d;
    const std::size_t lanes = hn::Lanes(d);
    const V white = hn::Set(d, 0xFF);
    // A vector of pixels at a time: the three vectors of their bytes
    // together are all white, or the first pixel that is not lies in them.
    for (; x + lanes <= width; x += lanes) {
        const std::uint8_t* p = pixels + 3 * x;
        const V all =
            hn::And(hn::LoadU(d, p), hn::And(hn::LoadU(d, p + lanes), hn::LoadU(d, p + 2 * lanes)));
        if (!hn::AllTrue(d, hn::Eq(all, white))) break;
    }
    for (; x < width; ++x) {
        const std::uint8_t* p = pixels + 3 * x;
        if ((p[0] & p[1] & p[2]) != 0xFF) break;
    }
    return x;
}

const char* TargetName() {
    return hwy::TargetName(HWY_TARGET);
}

} // namespace edges::kernels::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace edges::kernels {

HWY_EXPORT(DecideRow);
HWY_EXPORT(SplitRow);
HWY_EXPORT(FindHeadChanges);
HWY_EXPORT(NextNotWhite);
HWY_EXPORT(TargetName);

void decideRow(const PlaneWindow& rows, const Columns& columns, std::size_t count,
               std::uint8_t depth, bool allFound, std::uint8_t* out) {
    HWY_DYNAMIC_DISPATCH(DecideRow)(rows, columns, count, depth, allFound, out);
}

// A few pixels are done before a call through the dispatch would be.
constexpr std::size_t FewPixels = 16;

void splitRow(const std::uint8_t* pixels, std::size_t width, std::uint8_t* const planes[3]) {
    if (width < FewPixels) {
        for (std::size_t x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                planes[c][x] = pixels[3 * x + std::size_t(c)];
        return;
    }
    HWY_DYNAMIC_DISPATCH(SplitRow)(pixels, width, planes);
}

std::size_t findHeadChanges(const std::uint8_t* const row[3], const std::uint8_t* found,
                            const HeadPlanes& heads, std::size_t width, std::uint32_t* changed,
                            bool& notWhite) {
    return HWY_DYNAMIC_DISPATCH(FindHeadChanges)(row, found, heads, width, changed, notWhite);
}

std::size_t nextNotWhite(const std::uint8_t* pixels, std::size_t x, std::size_t width) {
    if (width - x < FewPixels) {
        for (; x < width; ++x)
            if ((pixels[3 * x] & pixels[3 * x + 1] & pixels[3 * x + 2]) != 0xFF) break;
        return x;
    }
    return HWY_DYNAMIC_DISPATCH(NextNotWhite)(pixels, x, width);
}

std::vector<VectorTarget> vectorTargets() {
    std::vector<VectorTarget> targets;
    // Highway lists its targets with the best as the lowest bit.
    for (const std::int64_t target : hwy::SupportedAndGeneratedTargets())
        targets.push_back({target, hwy::TargetName(target)});
    return targets;
}

const char* chosenVectorTarget() {
    return HWY_DYNAMIC_DISPATCH(TargetName)();
}

void runVectorKernelOn(std::int64_t target) {
    hwy::SetSupportedTargetsForTest(target);
}

} // namespace edges::kernels
#endif
