// The edge pass over whole rows of pixel memory.
//
// The rules visit the picture column by column and carry LastEdgeColor from
// each marked pixel to the next. Walking a picture column by column is slow
// (every step lands on another row), so this pass walks it row by row and
// keeps the chain per column instead. That is exact because of one property
// of the rules: a pixel marked through one of its four neighbours is marked
// whatever LastEdgeColor holds, and sets it to its own colour. From the first
// such pixel of a column on, everything in that column follows from the
// column alone; we call the column "resolved" there. Above that pixel, in the
// column's "head", the outcome depends on the colour carried over from the
// bottom of the previous column, so the heads are written white first and
// settled afterwards (settleColumnHeads). In most pictures nearly every
// column is resolved in its first row and there is nothing to settle.
//
// The per-column state is a few bytes a column; nothing proportional to the
// picture is allocated beyond the result itself.
//
// The rows are cut into blocks of pixels that a row kernel decides at once:
// with AVX-512 where the processor has it, SSE2 on any other x86-64, plain
// code elsewhere. Column 0 and the last column, whose neighbours lie partly
// outside, go through the one-pixel step. Threads, when asked for and the
// picture is large, take a range of columns each through all rows; the
// result does not depend on how many there are.
#include "EdgePass.h"

#include "Error.h"
#include "Picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <thread>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#define VFE_EDGES_X86 1
#include <immintrin.h>
#endif

namespace edges {
namespace {

using Byte = unsigned char;

constexpr Byte WhiteByte = 0xFF;
constexpr Byte WhitePixel[3] = {WhiteByte, WhiteByte, WhiteByte};

bool differs(Byte a, Byte b, int depth) {
    return std::abs(int(a) - int(b)) > depth;
}

bool anyChannelDiffers(const Byte* a, const Byte* b, int depth) {
    return differs(a[0], b[0], depth) || differs(a[1], b[1], depth) || differs(a[2], b[2], depth);
}

// What the pass keeps per column between rows, as the kernels see it. The
// colour-sized state (last, resolved, headLow, headHigh) holds 3 bytes per
// column, at stateOf(x): packed for most kernels; for AVX-512 in 64-byte
// slots of 21 columns each, so that one block's stores never share a cache
// line with the next block's loads (which would make each load wait for the
// store before it).
struct Columns {
    // LastEdgeColor of each resolved column.
    Byte* last;
    // 0xFF in all three bytes of a column once it is resolved.
    Byte* resolved;
    // Per channel, the lowest and highest value of each column above the
    // row at which it became resolved.
    Byte* headLow;
    Byte* headHigh;
    // The row at which each column became resolved; the height when never.
    int* firstResolvedRow;
    // 1 once every column of a kernel block is resolved.
    Byte* blockResolved;
    // Columns per 64-byte slot, 0 when packed.
    int slotPixels;

    std::size_t stateOf(int x) const {
        if (slotPixels == 0) return std::size_t(x) * 3;
        if (x == 0) return 0;
        return 64 * std::size_t(1 + (x - 1) / slotPixels) + 3 * std::size_t((x - 1) % slotPixels);
    }

    static std::size_t stateBytes(int width, int slotPixels) {
        if (slotPixels == 0) return std::size_t(width) * 3;
        return 64 * std::size_t(2 + width / slotPixels);
    }
};

// The three rows around row y, as R, G, B bytes.
struct RowWindow {
    const Byte* up;
    const Byte* cur;
    const Byte* down;
    // The row after down where it is read from memory next, for fetching
    // ahead; the row below otherwise.
    const Byte* ahead;
};

// One pixel by the rules, with left and right pointing at the neighbours'
// colours (white outside the picture).
inline void stepPixel(const RowWindow& rows, int x, const Byte* left, const Byte* right,
                      const Columns& columns, int y, int depth, Byte* outRow) {
    const std::size_t o = std::size_t(x) * 3;
    const std::size_t state = columns.stateOf(x);
    const Byte* c = rows.cur + o;
    Byte* last = columns.last + state;
    Byte* resolved = columns.resolved + state;
    const bool byNeighbour =
        anyChannelDiffers(c, right, depth) || anyChannelDiffers(c, rows.down + o, depth) ||
        anyChannelDiffers(c, left, depth) || anyChannelDiffers(c, rows.up + o, depth);
    const bool byChain = resolved[0] != 0 && anyChannelDiffers(c, last, depth);
    if (byNeighbour && resolved[0] == 0) {
        resolved[0] = resolved[1] = resolved[2] = 0xFF;
        columns.firstResolvedRow[x] = y;
    }
    if (byNeighbour || byChain) {
        std::memcpy(outRow + o, c, 3);
        std::memcpy(last, c, 3);
    } else {
        std::memcpy(outRow + o, WhitePixel, 3);
        if (resolved[0] == 0) {
            for (int i = 0; i < 3; ++i) {
                columns.headLow[state + i] = std::min(columns.headLow[state + i], c[i]);
                columns.headHigh[state + i] = std::max(columns.headHigh[state + i], c[i]);
            }
        }
    }
}

// A pixel at column x of a picture width pixels wide.
inline void stepAnyPixel(const RowWindow& rows, int x, int width, const Columns& columns, int y,
                         int depth, Byte* outRow) {
    const std::size_t o = std::size_t(x) * 3;
    stepPixel(rows, x, x > 0 ? rows.cur + o - 3 : WhitePixel,
              x + 1 < width ? rows.cur + o + 3 : WhitePixel, columns, y, depth, outRow);
}

// The row kernels. Each decides blocks [firstBlock, endBlock) of row y, block
// k being the pixels 1 + k * BlockPixels to (k + 1) * BlockPixels, and with
// tail() the columns left before the last one; all of these have both
// neighbours inside the picture. depth is 0 to 254.

// Columns [begin, end), one pixel at a time.
inline void tailPixels(const RowWindow& rows, int begin, int end, const Columns& columns, int y,
                       int depth, Byte* out) {
    for (int x = begin; x < end; ++x) {
        const std::size_t o = std::size_t(x) * 3;
        stepPixel(rows, x, rows.cur + o - 3, rows.cur + o + 3, columns, y, depth, out);
    }
}

struct PlainRows {
    static constexpr int BlockPixels = 16;
    static constexpr int SlotPixels = 0;
    static constexpr auto tail = tailPixels;
    static void blocks(const RowWindow& rows, int firstBlock, int endBlock, const Columns& columns,
                       int y, int depth, Byte* out) {
        tailPixels(rows, 1 + firstBlock * BlockPixels, 1 + endBlock * BlockPixels, columns, y,
                   depth, out);
    }
};

#if defined(VFE_EDGES_X86)

// SSE2: 16 pixels are 48 bytes, three registers, so every block starts on a
// pixel. Per-channel tests are byte-wise; the one step that is not is "any
// of a pixel's three channels", done with byte shifts across the registers.
struct Sse2Rows {
    static constexpr int BlockPixels = 16;
    static constexpr int SlotPixels = 0;
    static constexpr auto tail = tailPixels;

    static __m128i load(const Byte* p) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    }
    static void store(Byte* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

    // Bytes of a 48-byte block that start a pixel (offsets 0, 3, 6, ... 45).
    static __m128i pixelStarts(int v) {
        switch (v) {
        case 0:
            return _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
        case 1:
            return _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
        default:
            return _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
        }
    }

    // Given per-channel hits (non-zero bytes) for 16 pixels in t[0..2],
    // gives in z[0..2] 0xFF for every byte of a pixel with no hit in any of
    // its three channels and 0 for the others.
    static void unmarkedPixels(const __m128i t[3], __m128i z[3]) {
        // OR of each byte with the two after it; right at a pixel's first byte.
        const __m128i s0 = _mm_or_si128(
            t[0], _mm_or_si128(_mm_or_si128(_mm_srli_si128(t[0], 1), _mm_slli_si128(t[1], 15)),
                               _mm_or_si128(_mm_srli_si128(t[0], 2), _mm_slli_si128(t[1], 14))));
        const __m128i s1 = _mm_or_si128(
            t[1], _mm_or_si128(_mm_or_si128(_mm_srli_si128(t[1], 1), _mm_slli_si128(t[2], 15)),
                               _mm_or_si128(_mm_srli_si128(t[1], 2), _mm_slli_si128(t[2], 14))));
        const __m128i s2 =
            _mm_or_si128(t[2], _mm_or_si128(_mm_srli_si128(t[2], 1), _mm_srli_si128(t[2], 2)));
        const __m128i z0 = _mm_and_si128(s0, pixelStarts(0));
        const __m128i z1 = _mm_and_si128(s1, pixelStarts(1));
        const __m128i z2 = _mm_and_si128(s2, pixelStarts(2));
        // Spread each pixel's first byte over its other two.
        const __m128i b0 =
            _mm_or_si128(z0, _mm_or_si128(_mm_slli_si128(z0, 1), _mm_slli_si128(z0, 2)));
        const __m128i b1 = _mm_or_si128(
            z1, _mm_or_si128(_mm_or_si128(_mm_slli_si128(z1, 1), _mm_srli_si128(z0, 15)),
                             _mm_or_si128(_mm_slli_si128(z1, 2), _mm_srli_si128(z0, 14))));
        const __m128i b2 = _mm_or_si128(
            z2, _mm_or_si128(_mm_or_si128(_mm_slli_si128(z2, 1), _mm_srli_si128(z1, 15)),
                             _mm_or_si128(_mm_slli_si128(z2, 2), _mm_srli_si128(z1, 14))));
        const __m128i zero = _mm_setzero_si128();
        z[0] = _mm_cmpeq_epi8(b0, zero);
        z[1] = _mm_cmpeq_epi8(b1, zero);
        z[2] = _mm_cmpeq_epi8(b2, zero);
    }

    // Non-zero exactly where c differs by more than depth from some value
    // between lowest and highest; for several neighbours at once it is
    // enough to look at their lowest and highest values.
    static __m128i beyond(__m128i c, __m128i lowest, __m128i highest, __m128i depth) {
        return _mm_subs_epu8(_mm_max_epu8(_mm_subs_epu8(c, lowest), _mm_subs_epu8(highest, c)),
                             depth);
    }

    // A block whose columns are all resolved: LastEdgeColor is just one more
    // value to compare with.
    static void resolvedBlock(const RowWindow& rows, std::size_t offset, Byte* last, __m128i depth,
                              Byte* out) {
        __m128i c[3], l[3], t[3], z[3];
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = offset + std::size_t(16 * v);
            c[v] = load(rows.cur + o);
            l[v] = load(last + o);
            const __m128i right = load(rows.cur + o + 3), left = load(rows.cur + o - 3);
            const __m128i up = load(rows.up + o), down = load(rows.down + o);
            const __m128i lo =
                _mm_min_epu8(_mm_min_epu8(right, left), _mm_min_epu8(_mm_min_epu8(up, down), l[v]));
            const __m128i hi =
                _mm_max_epu8(_mm_max_epu8(right, left), _mm_max_epu8(_mm_max_epu8(up, down), l[v]));
            t[v] = beyond(c[v], lo, hi, depth);
        }
        unmarkedPixels(t, z);
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = offset + std::size_t(16 * v);
            store(out + o, _mm_or_si128(c[v], z[v]));
            store(last + o, _mm_or_si128(_mm_and_si128(z[v], l[v]), _mm_andnot_si128(z[v], c[v])));
        }
    }

    // A block with columns not yet resolved: the chain test only counts in
    // resolved columns, and the first pixel marked through a neighbour
    // resolves its column. Returns true when the whole block is resolved.
    static bool unresolvedBlock(const RowWindow& rows, std::size_t offset, const Columns& columns,
                                int y, __m128i depth, Byte* out) {
        __m128i c[3], l[3], r[3], t[3], z[3];
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = offset + std::size_t(16 * v);
            c[v] = load(rows.cur + o);
            l[v] = load(columns.last + o);
            r[v] = load(columns.resolved + o);
            const __m128i right = load(rows.cur + o + 3), left = load(rows.cur + o - 3);
            const __m128i up = load(rows.up + o), down = load(rows.down + o);
            const __m128i lo = _mm_min_epu8(_mm_min_epu8(right, left), _mm_min_epu8(up, down));
            const __m128i hi = _mm_max_epu8(_mm_max_epu8(right, left), _mm_max_epu8(up, down));
            const __m128i chain = _mm_and_si128(
                r[v], _mm_or_si128(_mm_subs_epu8(c[v], l[v]), _mm_subs_epu8(l[v], c[v])));
            t[v] = _mm_subs_epu8(
                _mm_max_epu8(_mm_max_epu8(_mm_subs_epu8(c[v], lo), _mm_subs_epu8(hi, c[v])), chain),
                depth);
        }
        unmarkedPixels(t, z);
        const __m128i zero = _mm_setzero_si128();
        const __m128i ones = _mm_set1_epi8(-1);
        __m128i all = ones;
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = offset + std::size_t(16 * v);
            store(out + o, _mm_or_si128(c[v], z[v]));
            store(columns.last + o,
                  _mm_or_si128(_mm_and_si128(z[v], l[v]), _mm_andnot_si128(z[v], c[v])));
            // Marked here and not resolved before: resolved by a neighbour now.
            const int fresh = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(r[v], z[v]), zero));
            for (int j = 0; j < 16; ++j) {
                if (fresh & (1 << j)) columns.firstResolvedRow[(o + std::size_t(j)) / 3] = y;
            }
            const __m128i nowResolved = _mm_or_si128(r[v], _mm_andnot_si128(z[v], ones));
            store(columns.resolved + o, nowResolved);
            // Still unresolved: the pixel belongs to its column's head.
            const __m128i inHead = _mm_xor_si128(nowResolved, ones);
            store(columns.headLow + o,
                  _mm_min_epu8(load(columns.headLow + o), _mm_or_si128(c[v], nowResolved)));
            store(columns.headHigh + o,
                  _mm_max_epu8(load(columns.headHigh + o), _mm_and_si128(c[v], inHead)));
            all = _mm_and_si128(all, nowResolved);
        }
        return _mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) == 0xFFFF;
    }

    static void blocks(const RowWindow& rows, int firstBlock, int endBlock, const Columns& columns,
                       int y, int depth, Byte* out) {
        const __m128i depthV = _mm_set1_epi8(char(depth));
        for (int k = firstBlock; k < endBlock; ++k) {
            const std::size_t offset = std::size_t(1 + k * BlockPixels) * 3;
            // The next row's pixels have to come from memory; ask for them
            // a row ahead, which the hardware alone does not do well enough.
            _mm_prefetch(reinterpret_cast<const char*>(rows.ahead + offset), _MM_HINT_T0);
            if (columns.blockResolved[k])
                resolvedBlock(rows, offset, columns.last, depthV, out);
            else if (unresolvedBlock(rows, offset, columns, y, depthV, out))
                columns.blockResolved[k] = 1;
        }
    }
};

// AVX-512 (F and BW): 21 pixels are 63 bytes of one register. The byte
// compares give a bit mask, on which "any of a pixel's three channels" is
// plain integer arithmetic.
#define VFE_AVX512 __attribute__((target("avx512f,avx512bw")))

struct Avx512Rows {
    static constexpr int BlockPixels = 21;
    static constexpr int SlotPixels = 21;
    static constexpr std::uint64_t Lanes = (std::uint64_t(1) << 63) - 1;

    static constexpr std::uint64_t pixelStarts() {
        std::uint64_t bits = 0;
        for (int i = 0; i < 63; i += 3)
            bits |= std::uint64_t(1) << i;
        return bits;
    }

    // Every bit of a pixel with a bit set in any of its three channels.
    static std::uint64_t wholePixels(std::uint64_t hits) {
        const std::uint64_t first = (hits | hits >> 1 | hits >> 2) & pixelStarts();
        return first | first << 1 | first << 2;
    }

    // One block at byte offset o of the rows and slot of the state, of the
    // pixels whose bytes are set in lanes. Returns true when all its columns
    // are resolved afterwards.
    VFE_AVX512 static bool block(const RowWindow& rows, std::size_t o, std::size_t slot,
                                 std::uint64_t lanes, bool allResolved, const Columns& columns,
                                 int firstPixel, int y, __m512i depth, Byte* out) {
        const __m512i white = _mm512_set1_epi8(char(WhiteByte));
        // The next row's pixels have to come from memory; ask for them a row
        // ahead, which the hardware alone does not do well enough.
        _mm_prefetch(reinterpret_cast<const char*>(rows.ahead + o), _MM_HINT_T0);
        const __m512i c = _mm512_maskz_loadu_epi8(lanes, rows.cur + o);
        const __m512i right = _mm512_maskz_loadu_epi8(lanes, rows.cur + o + 3);
        const __m512i left = _mm512_maskz_loadu_epi8(lanes, rows.cur + o - 3);
        const __m512i up = _mm512_maskz_loadu_epi8(lanes, rows.up + o);
        const __m512i down = _mm512_maskz_loadu_epi8(lanes, rows.down + o);
        Byte* last = columns.last + slot;
        const __m512i l = _mm512_load_si512(last);
        __m512i lo = _mm512_min_epu8(_mm512_min_epu8(right, left), _mm512_min_epu8(up, down));
        __m512i hi = _mm512_max_epu8(_mm512_max_epu8(right, left), _mm512_max_epu8(up, down));
        std::uint64_t marked;
        bool resolvedAfter = true;
        if (allResolved) {
            lo = _mm512_min_epu8(lo, l);
            hi = _mm512_max_epu8(hi, l);
            const __m512i t = _mm512_max_epu8(_mm512_subs_epu8(c, lo), _mm512_subs_epu8(hi, c));
            marked = wholePixels(_mm512_cmpgt_epu8_mask(t, depth) & lanes);
        } else {
            const __m512i byNeighbour =
                _mm512_max_epu8(_mm512_subs_epu8(c, lo), _mm512_subs_epu8(hi, c));
            const __m512i byChain = _mm512_or_si512(_mm512_subs_epu8(c, l), _mm512_subs_epu8(l, c));
            const std::uint64_t resolved =
                _mm512_movepi8_mask(_mm512_load_si512(columns.resolved + slot)) & lanes;
            marked = wholePixels((_mm512_cmpgt_epu8_mask(byNeighbour, depth) |
                                  (_mm512_cmpgt_epu8_mask(byChain, depth) & resolved)) &
                                 lanes);
            // Marked here and not resolved before: resolved by a neighbour now.
            const std::uint64_t fresh = marked & ~resolved;
            for (std::uint64_t f = fresh & pixelStarts(); f != 0; f &= f - 1)
                columns.firstResolvedRow[firstPixel + __builtin_ctzll(f) / 3] = y;
            _mm512_mask_storeu_epi8(columns.resolved + slot, fresh, white);
            // Still unresolved: the pixel belongs to its column's head.
            const std::uint64_t head = ~(resolved | marked) & lanes;
            _mm512_mask_storeu_epi8(columns.headLow + slot, head,
                                    _mm512_min_epu8(_mm512_load_si512(columns.headLow + slot), c));
            _mm512_mask_storeu_epi8(columns.headHigh + slot, head,
                                    _mm512_max_epu8(_mm512_load_si512(columns.headHigh + slot), c));
            resolvedAfter = head == 0;
        }
        _mm512_mask_storeu_epi8(out + o, lanes, _mm512_mask_blend_epi8(marked, white, c));
        _mm512_mask_storeu_epi8(last, marked, c);
        return resolvedAfter;
    }

    VFE_AVX512 static void blocks(const RowWindow& rows, int firstBlock, int endBlock,
                                  const Columns& columns, int y, int depth, Byte* out) {
        const __m512i depthV = _mm512_set1_epi8(char(depth));
        Byte* blockResolved = columns.blockResolved;
        for (int k = firstBlock; k < endBlock; ++k) {
            const int firstPixel = 1 + k * BlockPixels;
            if (block(rows, std::size_t(firstPixel) * 3, 64 * std::size_t(k + 1), Lanes,
                      blockResolved[k] != 0, columns, firstPixel, y, depthV, out))
                blockResolved[k] = 1;
        }
    }

    // The columns [begin, end) left after the last whole block, fewer than
    // a block, all with both neighbours inside the picture.
    VFE_AVX512 static void tail(const RowWindow& rows, int begin, int end, const Columns& columns,
                                int y, int depth, Byte* out) {
        if (begin >= end) return;
        const std::uint64_t lanes = (std::uint64_t(1) << (3 * (end - begin))) - 1;
        block(rows, std::size_t(begin) * 3, columns.stateOf(begin), lanes, false, columns, begin, y,
              _mm512_set1_epi8(char(depth)), out);
    }
};

bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

#endif

// Hands out source rows as R, G, B bytes: straight from the picture when it
// holds them so, else converted into a ring of three row buffers.
class RowSource {
public:
    static bool isDirect(const Picture& source) {
        return source.storageFormat() == QImage::Format_RGB888;
    }
    static std::size_t ringBytes(const Picture& source) {
        return isDirect(source) ? 0 : 3 * std::size_t(source.width()) * 3;
    }

    // ring: ringBytes(source) bytes.
    RowSource(const Picture& source, const Byte* whiteRow, Byte* ring)
        : source_(source), whiteRow_(whiteRow), ring_(ring), direct_(isDirect(source)) {}

    // Call with y = 0, 1, 2, ... in order.
    RowWindow rows(int y) {
        const int height = source_.height();
        if (direct_) {
            return {y > 0 ? source_.constRow(y - 1) : whiteRow_, source_.constRow(y),
                    y + 1 < height ? source_.constRow(y + 1) : whiteRow_,
                    y + 2 < height ? source_.constRow(y + 2) : whiteRow_};
        }
        if (y == 0) source_.rowToRgb(0, slot(0));
        if (y + 1 < height) source_.rowToRgb(y + 1, slot(y + 1));
        const Byte* down = y + 1 < height ? slot(y + 1) : whiteRow_;
        return {y > 0 ? slot(y - 1) : whiteRow_, slot(y), down, down};
    }

private:
    Byte* slot(int y) { return ring_ + std::size_t(y % 3) * std::size_t(source_.width()) * 3; }

    const Picture& source_;
    const Byte* whiteRow_;
    Byte* ring_;
    bool direct_;
};

// A range of columns that one thread takes through all rows: the kernel
// blocks [firstBlock, endBlock), plus column 0 when it is the first strip
// and the columns after the last block when it is the last.
struct Strip {
    int firstBlock;
    int endBlock;
    bool first;
    bool last;
    // The strip's own ring of converted source rows.
    std::vector<Byte> ring;
};

template <class Kernel>
void runStrip(const Picture& source, Strip& strip, int blocks, const Columns& columns,
              const Byte* whiteRow, Byte* result, qsizetype resultStride, int depth) {
    const int width = source.width();
    const int height = source.height();
    RowSource rowSource(source, whiteRow, strip.ring.data());
    const int tailBegin = std::max(1, 1 + blocks * Kernel::BlockPixels);
    const std::size_t begin =
        strip.first ? 0 : std::size_t(1 + strip.firstBlock * Kernel::BlockPixels) * 3;
    const std::size_t end = strip.last ? std::size_t(width) * 3
                                       : std::size_t(1 + strip.endBlock * Kernel::BlockPixels) * 3;
    for (int y = 0; y < height; ++y) {
        const RowWindow rows = rowSource.rows(y);
        Byte* out = result + qsizetype(y) * resultStride;
        // Ask for the next row of the result ahead, to be written: its memory
        // is not in the cache, and the kernels' stores would wait for it.
        if (y + 1 < height) {
            for (std::size_t i = begin; i < end; i += 64)
                __builtin_prefetch(out + resultStride + i, 1);
        }
        if (strip.first) stepAnyPixel(rows, 0, width, columns, y, depth, out);
        Kernel::blocks(rows, strip.firstBlock, strip.endBlock, columns, y, depth, out);
        if (strip.last && width >= 2) {
            Kernel::tail(rows, tailBegin, width - 1, columns, y, depth, out);
            stepAnyPixel(rows, width - 1, width, columns, y, depth, out);
        }
    }
}

// Runs work(0) to work(parts - 1), each but the first on a thread of its own.
template <class Work> void runInParts(int parts, const Work& work) {
    std::vector<std::thread> workers;
    std::vector<int> leftOver;
    for (int i = 1; i < parts; ++i) {
        try {
            workers.emplace_back([&work, i] { work(i); });
        } catch (const std::exception&) {
            // No thread to be had: the same work on this one.
            leftOver.push_back(i);
        }
    }
    work(0);
    for (std::thread& worker : workers)
        worker.join();
    for (const int i : leftOver)
        work(i);
}

// What settling the column heads needs, had before any thread starts.
struct HeadScratch {
    // The colour carried into each column, then down its head.
    std::vector<Byte> chain;
    // The columns whose heads are walked row by row.
    std::vector<int> active;
    // A converted source row per part, for sources not held as R, G, B.
    std::vector<std::vector<Byte>> rows;
    // A few whole columns of the source, one after the other.
    std::vector<Byte> gathered;
};

// Settles the heads: the pixels of each column above its first pixel marked
// through a neighbour, which the row pass left white. What happens there
// depends on the colour carried in from the bottom of the column before, by
// the order of the rules. That colour is known at once for column 0 (the
// start value) and for every column after one that resolves somewhere (its
// last colour); those heads are all walked together, row by row. Only a
// column after one that never resolves has to wait for that column's walk.
void settleColumnHeads(const Picture& source, const Columns& columns, Byte* result,
                       qsizetype resultStride, int depth, int parts, HeadScratch& scratch) {
    const int width = source.width();
    const int height = source.height();
    const bool direct = RowSource::isDirect(source);
    const int* head = columns.firstResolvedRow;
    Byte* chain = scratch.chain.data();

    // When every value in the head lies within the depth of the colour
    // carried in, nothing there is marked: no need to walk it.
    auto quiet = [&](int x) {
        const std::size_t state = columns.stateOf(x);
        const Byte* in = chain + 3 * std::size_t(x);
        for (int i = 0; i < 3; ++i) {
            if (columns.headHigh[state + i] - in[i] > depth ||
                in[i] - columns.headLow[state + i] > depth)
                return false;
        }
        return true;
    };

    std::vector<int>& active = scratch.active;
    int deepest = 0;
    for (int x = 0; x < width; ++x) {
        Byte* in = chain + 3 * std::size_t(x);
        if (x == 0) {
            // LastEdgeColor starts as white at every pass (the rules leave
            // its first value to us): a pure white pixel is then never marked
            // through the chain before the first pixel marked through a
            // neighbour.
            std::memcpy(in, WhitePixel, 3);
        } else if (head[x - 1] < height) {
            std::memcpy(in, columns.last + columns.stateOf(x - 1), 3);
        } else {
            continue;
        }
        if (head[x] > 0 && !quiet(x)) {
            active.push_back(x);
            deepest = std::max(deepest, head[x]);
        }
    }

    const int headParts = std::max(1, std::min<int>(parts, int(active.size())));
    runInParts(headParts, [&](int part) {
        std::size_t begin = active.size() * std::size_t(part) / std::size_t(headParts);
        std::size_t end = active.size() * std::size_t(part + 1) / std::size_t(headParts);
        for (int y = 0; y < deepest && begin < end; ++y) {
            const Byte* row = source.constRow(y);
            if (!direct) {
                source.rowToRgb(y, scratch.rows[std::size_t(part)].data());
                row = scratch.rows[std::size_t(part)].data();
            }
            Byte* out = result + qsizetype(y) * resultStride;
            std::size_t kept = begin;
            for (std::size_t i = begin; i < end; ++i) {
                const int x = active[i];
                const std::size_t o = std::size_t(x) * 3;
                if (anyChannelDiffers(row + o, chain + o, depth)) {
                    std::memcpy(out + o, row + o, 3);
                    std::memcpy(chain + o, row + o, 3);
                }
                if (head[x] > y + 1) active[kept++] = x;
            }
            end = kept;
        }
    });

    // The columns after one that never resolves, in order, each down its
    // column. Walking a column straight through the picture lands on
    // another page at every row; so the pixels of a few columns at a time
    // are first gathered row by row into a buffer, one column after the
    // other, and walked there.
    constexpr int GatherColumns = 16;
    std::vector<Byte>& gathered = scratch.gathered;
    int gatheredBegin = 0, gatheredEnd = 0;
    const Byte* pixels = source.image().constBits();
    const qsizetype stride = source.bytesPerLine();
    for (int x = 1; x < width; ++x) {
        if (head[x - 1] < height) continue;
        const std::size_t o = std::size_t(x) * 3;
        std::memcpy(chain + o, chain + o - 3, 3);
        if (head[x] == 0 || quiet(x)) continue;
        if (x >= gatheredEnd) {
            gatheredBegin = x;
            gatheredEnd = std::min(width, x + GatherColumns);
            const int rows = *std::max_element(head + gatheredBegin, head + gatheredEnd);
            const int count = gatheredEnd - gatheredBegin;
            try {
                gathered.resize(std::size_t(count) * std::size_t(height) * 3);
            } catch (const std::bad_alloc&) {
                throw Error::outOfMemory();
            }
            for (int y = 0; y < rows; ++y) {
                if (direct && y + 8 < rows) {
                    const Byte* ahead = pixels + qsizetype(y + 8) * stride + 3 * gatheredBegin;
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 3 * count - 1);
                }
                for (int j = 0; j < count; ++j) {
                    Byte* to = gathered.data() + (std::size_t(j) * std::size_t(height) + y) * 3;
                    if (direct) {
                        std::memcpy(to, pixels + qsizetype(y) * stride + 3 * (gatheredBegin + j),
                                    3);
                    } else {
                        const ColorValue v = source.pixel(gatheredBegin + j, y);
                        to[0] = Byte(redOf(v));
                        to[1] = Byte(greenOf(v));
                        to[2] = Byte(blueOf(v));
                    }
                }
            }
        }
        const Byte* column =
            gathered.data() + std::size_t(x - gatheredBegin) * std::size_t(height) * 3;
        for (int y = 0; y < head[x]; ++y) {
            const Byte* c = column + std::size_t(y) * 3;
            if (anyChannelDiffers(c, chain + o, depth)) {
                std::memcpy(result + qsizetype(y) * resultStride + qsizetype(o), c, 3);
                std::memcpy(chain + o, c, 3);
            }
        }
    }
}

// Every comparison holds for a negative depth, none for a depth of 255 or
// more: the result is then the source itself or all white.
void paintWithoutComparing(const Picture& source, Byte* result, qsizetype resultStride,
                           bool marked) {
    const std::size_t rowBytes = std::size_t(source.width()) * 3;
    for (int y = 0; y < source.height(); ++y) {
        Byte* out = result + qsizetype(y) * resultStride;
        if (!marked)
            std::memset(out, WhiteByte, rowBytes);
        else if (source.storageFormat() == QImage::Format_RGB888)
            std::memcpy(out, source.constRow(y), rowBytes);
        else
            source.rowToRgb(y, out);
    }
}

template <class Kernel>
void paintWith(const Picture& source, Byte* result, qsizetype resultStride, int depth,
               const PassOptions& options) {
    const int width = source.width();
    const int height = source.height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    const int blocks = width >= 2 ? (width - 2) / Kernel::BlockPixels : 0;

    int parts = std::max(1, options.threads);
    if (std::int64_t(width) * height < options.minPixelsToSplit) parts = 1;
    parts = std::min(parts, std::max(1, blocks));

    // Everything is had here, before any thread starts.
    const std::size_t stateBytes = (Columns::stateBytes(width, Kernel::SlotPixels) + 63) / 64 * 64;
    std::vector<Byte> stateMemory, blockResolved, whiteRow;
    std::vector<int> firstResolvedRow;
    std::vector<Strip> strips;
    HeadScratch heads;
    try {
        heads.chain.assign(rowBytes, 0);
        heads.active.reserve(std::size_t(width));
        heads.rows.assign(std::size_t(parts),
                          std::vector<Byte>(RowSource::isDirect(source) ? 0 : rowBytes));
        stateMemory.assign(4 * stateBytes + 64, 0);
        firstResolvedRow.assign(std::size_t(width), height);
        blockResolved.assign(std::size_t(blocks), 0);
        whiteRow.assign(rowBytes, WhiteByte);
        for (int i = 0; i < parts; ++i) {
            strips.push_back({int(std::int64_t(blocks) * i / parts),
                              int(std::int64_t(blocks) * (i + 1) / parts), i == 0, i == parts - 1,
                              std::vector<Byte>(RowSource::ringBytes(source))});
        }
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    // The AVX-512 kernel reads and writes its slots as whole aligned registers.
    const std::uintptr_t misalignment = reinterpret_cast<std::uintptr_t>(stateMemory.data()) % 64;
    Byte* state = stateMemory.data() + (misalignment == 0 ? 0 : 64 - misalignment);
    const Columns columns{state,
                          state + stateBytes,
                          state + 2 * stateBytes,
                          state + 3 * stateBytes,
                          firstResolvedRow.data(),
                          blockResolved.data(),
                          Kernel::SlotPixels};
    std::memset(columns.last, WhiteByte, stateBytes);
    std::memset(columns.headLow, 0xFF, stateBytes);

    runInParts(parts, [&](int i) {
        runStrip<Kernel>(source, strips[std::size_t(i)], blocks, columns, whiteRow.data(), result,
                         resultStride, depth);
    });
    settleColumnHeads(source, columns, result, resultStride, depth, parts, heads);
}

RowKernel kernelToRun(RowKernel wanted) {
#if defined(VFE_EDGES_X86)
    static const bool avx512 = hasAvx512();
    if ((wanted == RowKernel::Fastest || wanted == RowKernel::Avx512) && avx512)
        return RowKernel::Avx512;
    if (wanted != RowKernel::Plain) return RowKernel::Sse2;
#else
    (void)wanted;
#endif
    return RowKernel::Plain;
}

void paint(const Picture& source, Byte* result, qsizetype resultStride, int depth,
           const PassOptions& options) {
    if (depth < 0 || depth >= 255) {
        paintWithoutComparing(source, result, resultStride, depth < 0);
        return;
    }
    switch (kernelToRun(options.kernel)) {
#if defined(VFE_EDGES_X86)
    case RowKernel::Avx512:
        paintWith<Avx512Rows>(source, result, resultStride, depth, options);
        return;
    case RowKernel::Sse2:
        paintWith<Sse2Rows>(source, result, resultStride, depth, options);
        return;
#endif
    default:
        paintWith<PlainRows>(source, result, resultStride, depth, options);
        return;
    }
}

} // namespace

bool isAvailable(RowKernel kernel) {
    return kernel == RowKernel::Fastest || kernelToRun(kernel) == kernel;
}

void findEdges(const Picture& source, Picture& result, int depth, int threads) {
    PassOptions options;
    options.threads = threads;
    findEdges(source, result, depth, options);
}

void findEdges(const Picture& sourceIn, Picture& result, int depth, const PassOptions& options) {
    // A copy only shares the pixels; it keeps them readable should the
    // result be the very same picture.
    const Picture source = sourceIn;
    result.setHeight(source.height());
    result.setWidth(source.width());
    if (!source.isEmpty()) {
        if (result.storageFormat() == QImage::Format_RGB888) {
            paint(source, result.row(0), result.bytesPerLine(), depth, options);
        } else {
            // A result in another pixel format takes the colours pixel by
            // pixel, as its own format stores them.
            Picture painted(source.width(), source.height(), 24);
            paint(source, painted.row(0), painted.bytesPerLine(), depth, options);
            for (int x = 0; x < source.width(); ++x) {
                for (int y = 0; y < source.height(); ++y)
                    result.setPixel(x, y, painted.pixel(x, y));
            }
        }
    }
    result.changed();
}

} // namespace edges
