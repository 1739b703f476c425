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
// The per-column state is a few bytes a column, and the rows pass through
// small rings of a few rows (runRows); nothing proportional to the picture is
// allocated beyond the result itself.
//
// The rows are cut into blocks of pixels that a row kernel decides at once:
// with AVX-512 where the processor has it, SSE2 on any other x86-64, plain
// code elsewhere.
#include "EdgeRows.h"

#include "ColorValue.h"
#include "Error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <sys/mman.h>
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
// column, column x at 3 x, like a row of pixels.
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

    static std::size_t stateOf(int x) { return std::size_t(x) * 3; }
};

// The three rows around row y, as R, G, B bytes, column x at 3 x. Each
// has at least 64 white bytes before its first pixel and 128 after its last,
// as the rows outside the picture are white.
struct RowWindow {
    const Byte* up;
    const Byte* cur;
    const Byte* down;
    // A row of the source as the picture holds it (R, G, B bytes), to be
    // read from memory soon; null when there is none.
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

// Columns [begin, end), one pixel at a time; all have both neighbours inside
// the picture.
inline void tailPixels(const RowWindow& rows, int begin, int end, const Columns& columns, int y,
                       int depth, Byte* out) {
    for (int x = begin; x < end; ++x) {
        const std::size_t o = std::size_t(x) * 3;
        stepPixel(rows, x, rows.cur + o - 3, rows.cur + o + 3, columns, y, depth, out);
    }
}

// The row kernels. Each decides row y, writing it to out (column x at 3 x);
// depth is 0 to 254. The plain and SSE2
// kernels take blocks of 16 pixels from column 1 on, block k being the
// pixels 1 + 16 k to 16 (k + 1); the first column, the last and what is left
// before it go one pixel at a time.
template <class Blocks> struct SixteenPixelRows {
    static constexpr int BlockPixels = 16;

    static int blockCount(int width) { return width >= 2 ? (width - 2) / BlockPixels : 0; }

    static void row(const RowWindow& rows, int blocks, int width, const Columns& columns, int y,
                    int depth, Byte* out) {
        stepAnyPixel(rows, 0, width, columns, y, depth, out);
        Blocks::blocks(rows, 0, blocks, columns, y, depth, out);
        if (width >= 2) {
            tailPixels(rows, std::max(1, 1 + blocks * BlockPixels), width - 1, columns, y, depth,
                       out);
            stepAnyPixel(rows, width - 1, width, columns, y, depth, out);
        }
    }
};

struct PlainBlocks {
    static void blocks(const RowWindow& rows, int firstBlock, int endBlock, const Columns& columns,
                       int y, int depth, Byte* out) {
        tailPixels(rows, 1 + firstBlock * 16, 1 + endBlock * 16, columns, y, depth, out);
    }
};
using PlainRows = SixteenPixelRows<PlainBlocks>;

#if defined(VFE_EDGES_X86)

// SSE2: 16 pixels are 48 bytes, three registers, so every block starts on a
// pixel. Per-channel tests are byte-wise; the one step that is not is "any
// of a pixel's three channels", done with byte shifts across the registers.
struct Sse2Blocks {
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
            const std::size_t offset = std::size_t(1 + k * 16) * 3;
            if (columns.blockResolved[k])
                resolvedBlock(rows, offset, columns.last, depthV, out);
            else if (unresolvedBlock(rows, offset, columns, y, depthV, out))
                columns.blockResolved[k] = 1;
        }
    }
};
using Sse2Rows = SixteenPixelRows<Sse2Blocks>;

// AVX-512 (F and BW): 64 pixels at a time, 192 bytes in three registers,
// all loads and stores but the left and right neighbours on whole cache
// lines. The rows come with white margins, so the first and last columns
// need no step of their own. The byte compares give bit masks; "any of a
// pixel's three channels" is then integer arithmetic on three 64-bit words.
#define VFE_AVX512 __attribute__((target("avx512f,avx512bw")))

struct Avx512Rows {
    static constexpr int BlockPixels = 64;
    static constexpr int BlockBytes = 3 * BlockPixels;

    static int blockCount(int width) { return (width + BlockPixels - 1) / BlockPixels; }

    // Bit i set where byte i of word v of a block starts a pixel.
    static constexpr std::uint64_t PixelStarts[3] = {0x9249249249249249, 0x4924924924924924,
                                                     0x2492492492492492};

    // Every bit of a pixel with a bit set in any of its three channels, over
    // the 192 bits of a block (bit i of word v is byte 64 v + i).
    static inline __attribute__((always_inline)) void wholePixels(const std::uint64_t h[3],
                                                                  std::uint64_t m[3]) {
        const std::uint64_t s0 = h[0] | (h[0] >> 1 | h[1] << 63) | (h[0] >> 2 | h[1] << 62);
        const std::uint64_t s1 = h[1] | (h[1] >> 1 | h[2] << 63) | (h[1] >> 2 | h[2] << 62);
        const std::uint64_t s2 = h[2] | h[2] >> 1 | h[2] >> 2;
        const std::uint64_t f0 = s0 & PixelStarts[0];
        const std::uint64_t f1 = s1 & PixelStarts[1];
        const std::uint64_t f2 = s2 & PixelStarts[2];
        m[0] = f0 | f0 << 1 | f0 << 2;
        m[1] = f1 | f1 << 1 | f1 << 2 | f0 >> 63 | f0 >> 62;
        m[2] = f2 | f2 << 1 | f2 << 2 | f1 >> 63 | f1 >> 62;
    }

    // Bytes of c more than depth away from some value between lowest and
    // highest; for several neighbours at once it is enough to look at their
    // lowest and highest values.
    VFE_AVX512 static inline __attribute__((always_inline)) std::uint64_t
    beyond(__m512i c, __m512i lowest, __m512i highest, __m512i depth) {
        return _mm512_cmpgt_epu8_mask(
            _mm512_max_epu8(_mm512_subs_epu8(c, lowest), _mm512_subs_epu8(highest, c)), depth);
    }

    // A load kept in its register: left to itself the compiler folds a load
    // into each instruction that uses the value, and loads are what this
    // kernel has most of.
    VFE_AVX512 static inline __attribute__((always_inline)) __m512i load(const Byte* p) {
        __m512i v = _mm512_loadu_si512(p);
        __asm__("" : "+v"(v));
        return v;
    }

    // The lowest and highest of the four neighbours at byte o of a row.
    VFE_AVX512 static inline __attribute__((always_inline)) void
    neighbours(const RowWindow& rows, std::size_t o, __m512i& lo, __m512i& hi) {
        const __m512i right = load(rows.cur + o + 3);
        const __m512i left = load(rows.cur + o - 3);
        const __m512i up = load(rows.up + o);
        const __m512i down = load(rows.down + o);
        lo = _mm512_min_epu8(_mm512_min_epu8(right, left), _mm512_min_epu8(up, down));
        hi = _mm512_max_epu8(_mm512_max_epu8(right, left), _mm512_max_epu8(up, down));
    }

    // Writes the result and LastEdgeColor of block k from the marked bytes.
    VFE_AVX512 static inline __attribute__((always_inline)) void
    write(std::size_t first, const __m512i c[3], const __m512i l[3], const std::uint64_t marked[3],
          const Columns& columns, Byte* out) {
        const __m512i white = _mm512_set1_epi8(char(WhiteByte));
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = first + std::size_t(64 * v);
            _mm512_store_si512(out + o, _mm512_mask_blend_epi8(marked[v], white, c[v]));
            _mm512_store_si512(columns.last + o, _mm512_mask_blend_epi8(marked[v], l[v], c[v]));
        }
    }

    // Block k of row y, all of whose columns are resolved: LastEdgeColor is
    // just one more value to compare with.
    VFE_AVX512 static inline __attribute__((always_inline)) void
    resolvedBlock(const RowWindow& rows, int k, const Columns& columns, __m512i depth, Byte* out) {
        const std::size_t first = std::size_t(k) * BlockBytes;
        __m512i c[3], l[3];
        std::uint64_t hits[3], marked[3];
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = first + std::size_t(64 * v);
            c[v] = load(rows.cur + o);
            l[v] = load(columns.last + o);
            __m512i lo, hi;
            neighbours(rows, o, lo, hi);
            hits[v] = beyond(c[v], _mm512_min_epu8(lo, l[v]), _mm512_max_epu8(hi, l[v]), depth);
        }
        wholePixels(hits, marked);
        write(first, c, l, marked, columns, out);
    }

    // Block k of row y with columns not yet resolved: the chain test only
    // counts in resolved columns, and the first pixel marked through a
    // neighbour resolves its column. Returns true when all its columns are
    // resolved afterwards.
    VFE_AVX512 static __attribute__((noinline)) bool unresolvedBlock(const RowWindow rows, int k,
                                                                     const Columns columns, int y,
                                                                     __m512i depth, Byte* out) {
        const std::size_t first = std::size_t(k) * BlockBytes;
        __m512i c[3], l[3];
        std::uint64_t byNeighbour[3], hits[3], resolved[3], marked[3], neighbourPixels[3];
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = first + std::size_t(64 * v);
            c[v] = load(rows.cur + o);
            l[v] = load(columns.last + o);
            __m512i lo, hi;
            neighbours(rows, o, lo, hi);
            byNeighbour[v] = beyond(c[v], lo, hi, depth);
            resolved[v] = _mm512_movepi8_mask(_mm512_load_si512(columns.resolved + o));
            hits[v] = byNeighbour[v] | (beyond(c[v], l[v], l[v], depth) & resolved[v]);
        }
        wholePixels(hits, marked);
        wholePixels(byNeighbour, neighbourPixels);
        bool resolvedAfter = true;
        for (int v = 0; v < 3; ++v) {
            const std::size_t o = first + std::size_t(64 * v);
            const std::uint64_t fresh = neighbourPixels[v] & ~resolved[v];
            for (std::uint64_t f = fresh & PixelStarts[v]; f != 0; f &= f - 1)
                columns.firstResolvedRow[(o + std::size_t(__builtin_ctzll(f))) / 3] = y;
            const std::uint64_t nowResolved = resolved[v] | neighbourPixels[v];
            _mm512_store_si512(columns.resolved + o, _mm512_movm_epi8(nowResolved));
            // Still unresolved: the pixel belongs to its column's head.
            const std::uint64_t head = ~nowResolved;
            const __m512i low = _mm512_load_si512(columns.headLow + o);
            const __m512i high = _mm512_load_si512(columns.headHigh + o);
            _mm512_store_si512(columns.headLow + o, _mm512_mask_min_epu8(low, head, low, c[v]));
            _mm512_store_si512(columns.headHigh + o, _mm512_mask_max_epu8(high, head, high, c[v]));
            resolvedAfter = resolvedAfter && head == 0;
        }
        write(first, c, l, marked, columns, out);
        return resolvedAfter;
    }

    VFE_AVX512 static void row(const RowWindow& rowsIn, int blocks, int /*width*/,
                               const Columns& columnsIn, int y, int depth, Byte* out) {
        // Copies the compiler can keep in registers: through the references,
        // every byte stored might have changed them.
        const RowWindow rows = rowsIn;
        const Columns columns = columnsIn;
        const __m512i depthV = _mm512_set1_epi8(char(depth));
        for (int k = 0; k < blocks; ++k) {
            if (rows.ahead) {
                const char* ahead = reinterpret_cast<const char*>(rows.ahead) + k * BlockBytes;
                _mm_prefetch(ahead, _MM_HINT_T0);
                _mm_prefetch(ahead + 64, _MM_HINT_T0);
                _mm_prefetch(ahead + 128, _MM_HINT_T0);
            }
            if (columns.blockResolved[k])
                resolvedBlock(rows, k, columns, depthV, out);
            else if (unresolvedBlock(rows, k, columns, y, depthV, out))
                columns.blockResolved[k] = 1;
        }
    }
};

bool hasAvx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
}

#endif

// The source as the pass reads it: rows of 3-byte pixels in memory, or rows
// in another pixel format converted as they are read.
class Source {
public:
    Source(const PixelRows& rows, const detail::ConvertedRows* converted)
        : width_(rows.width), height_(rows.height), first_(rows.first), stride_(rows.stride),
          converted_(converted), readRows_(&rows.readRows) {
        if (!*readRows_) readRows_ = nullptr;
    }

    int width() const { return width_; }
    int height() const { return height_; }
    bool direct() const { return converted_ == nullptr; }
    // Whether the sweep reads its rows from memory (and may fetch ahead).
    bool sweepsMemory() const { return direct() && readRows_ == nullptr; }
    // Rows [y, y + count) as 3-byte pixels, into rows[0] to rows[count - 1],
    // for the sweep down the picture.
    void sweepRows(int y, int count, Byte* const* rows) const {
        if (readRows_) {
            (*readRows_)(y, count, rows);
            return;
        }
        for (int i = 0; i < count; ++i)
            copyRow(y + i, rows[i]);
    }
    // Row y as it is held; direct sources only.
    const Byte* row(int y) const { return first_ + std::ptrdiff_t(y) * stride_; }
    // Row y as 3-byte pixels, into out.
    void copyRow(int y, Byte* out) const {
        if (direct())
            std::memcpy(out, row(y), std::size_t(width_) * 3);
        else
            converted_->copyRow(y, out);
    }
    void copyPixel(int x, int y, Byte* out) const {
        if (direct())
            std::memcpy(out, row(y) + 3 * std::ptrdiff_t(x), 3);
        else
            converted_->copyPixel(x, y, out);
    }

private:
    int width_;
    int height_;
    const Byte* first_ = nullptr;
    std::ptrdiff_t stride_ = 0;
    const detail::ConvertedRows* converted_ = nullptr;
    const std::function<void(int, int, Byte* const*)>* readRows_ = nullptr;
};

// Rows are decided from copies of the source rows in a small ring and into a
// small ring of result rows, a band of rows at a time: the copies in and out
// are plain streams of memory, and the kernels work on memory that is in the
// cache and aligned to its lines. Deciding straight from the picture's rows,
// the loads that go out to memory between the kernels' work cost about as
// much again as the work itself. Rows read through a callback come a band at
// a time, and there each call costs more than a few more rows in the ring.
constexpr int BandRowsInMemory = 4;
constexpr int BandRowsReadThrough = 16;
constexpr int MaxBandRows = 16;
// White bytes before each row in the ring; also its alignment.
constexpr std::size_t RowMargin = 64;

// Bytes of one row in a ring: the margin, the row rounded up to whole
// 192-byte blocks, and white bytes after it for the right neighbours.
std::size_t ringRowBytes(int width) {
    return RowMargin + (std::size_t(width) * 3 + 191) / 192 * 192 + 128;
}

// The rings of the pass, all white at first: band + 2 source rows (the band,
// the row above it and the row below), band result rows and a white row.
struct RowRings {
    int band;
    Byte* source;
    Byte* result;
    // A white row, for the rows above and below the picture.
    Byte* white;

    static std::size_t bytes(int width, int band) {
        return std::size_t(2 * band + 3) * ringRowBytes(width);
    }

    // memory: bytes(width, band), aligned to RowMargin.
    RowRings(Byte* memory, int width, int band)
        : band(band), source(memory + RowMargin),
          result(source + std::size_t(band + 2) * ringRowBytes(width)),
          white(result + std::size_t(band) * ringRowBytes(width)) {
        std::memset(memory, WhiteByte, bytes(width, band));
    }
};

// The scratch memory of a pass, kept by the calling thread for its next one:
// taking it afresh from the system every time costs more than the whole pass
// over a small picture. More than this is given back after the pass.
constexpr std::size_t KeptScratchBytes = 16 << 20;

// Page-aligned memory from the system, its pages all there from the start:
// one call sets them up, where touching them one by one would take a fault
// for each (several microseconds apiece on a virtual machine).
class PassScratch {
public:
    PassScratch() = default;
    PassScratch(const PassScratch&) = delete;
    PassScratch& operator=(const PassScratch&) = delete;
    ~PassScratch() { release(); }

    Byte* data() const { return data_; }
    // At least size bytes; what was there before is not kept.
    void reserve(std::size_t size) {
        if (size <= size_) return;
        release();
        void* memory = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
        if (memory == MAP_FAILED) throw std::bad_alloc();
        data_ = static_cast<Byte*>(memory);
        size_ = size;
    }
    void trim(std::size_t keep) {
        if (size_ > keep) release();
    }

private:
    void release() {
        if (data_) ::munmap(data_, size_);
        data_ = nullptr;
        size_ = 0;
    }

    Byte* data_ = nullptr;
    std::size_t size_ = 0;
};

PassScratch& passScratch() {
    thread_local PassScratch scratch;
    return scratch;
}

// Decides every row of the picture, top to bottom. A row is final once every
// column is resolved at or above it; rows above that are held, for settling
// the heads. Returns the number of rows held, from the top.
template <class Kernel>
int runRows(const Source& source, RowRings& rings, const Columns& columns, ResultRows& result,
            int depth) {
    const int BandRows = rings.band;
    const int width = source.width();
    const int height = source.height();
    const int blocks = Kernel::blockCount(width);
    const std::size_t ringRow = ringRowBytes(width);
    const bool fetchAhead = source.sweepsMemory();
    auto sourceRow = [&](int y) -> const Byte* {
        if (y < 0 || y >= height) return rings.white;
        return rings.source + std::size_t((y + 1) % (BandRows + 2)) * ringRow;
    };
    // Rows [first, end) into their places in the ring.
    auto copyIn = [&](int first, int end) {
        Byte* places[MaxBandRows + 2];
        for (int y = first; y < end; ++y)
            places[y - first] = rings.source + std::size_t((y + 1) % (BandRows + 2)) * ringRow;
        if (end > first) source.sweepRows(first, end - first, places);
    };
    // Rows [0, heldRows) are held; once every column is resolved, heldRows
    // is the deepest head and no longer grows.
    int heldRows = 0;
    int firstUnresolved = 0;
    bool allResolved = false;
    const int lastRow = height - 1;
    copyIn(0, std::min(height, BandRows + 1));
    for (int band = 0; band < height; band += BandRows) {
        const int bandEnd = std::min(height, band + BandRows);
        for (int y = band; y < bandEnd; ++y) {
            // The kernels may ask for the source row that comes in after
            // this band, at the columns they work on.
            const int ahead = y + BandRows + 1;
            const RowWindow rows{sourceRow(y - 1), sourceRow(y), sourceRow(y + 1),
                                 fetchAhead && ahead <= lastRow ? source.row(ahead) : nullptr};
            Kernel::row(rows, blocks, width, columns, y, depth,
                        rings.result + std::size_t(y - band) * ringRow);
        }
        if (!allResolved) {
            const int* head = columns.firstResolvedRow;
            while (firstUnresolved < width && head[firstUnresolved] < height)
                ++firstUnresolved;
            if (firstUnresolved == width) {
                allResolved = true;
                heldRows = *std::max_element(head, head + width);
            } else {
                heldRows = bandEnd;
            }
        }
        const Byte* finalRows[MaxBandRows];
        int finalCount = 0;
        for (int y = band; y < bandEnd; ++y) {
            const Byte* row = rings.result + std::size_t(y - band) * ringRow;
            if (y < heldRows)
                result.putHeld(y, row);
            else
                finalRows[finalCount++] = row;
        }
        if (finalCount > 0) result.putFinalRows(bandEnd - finalCount, finalCount, finalRows);
        copyIn(bandEnd + 1, std::min(height, bandEnd + BandRows + 1));
    }
    return heldRows;
}

// What settling the column heads needs, had before the pass starts.
struct HeadScratch {
    // The colour carried into each column, then down its head.
    std::vector<Byte> chain;
    // The columns whose heads are walked row by row.
    std::vector<int> active;
    // A converted source row, for sources not held as R, G, B.
    std::vector<Byte> row;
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
void settleColumnHeads(const Source& source, const Columns& columns, ResultRows& result, int depth,
                       HeadScratch& scratch) {
    const int width = source.width();
    const int height = source.height();
    const bool direct = source.direct();
    const int* head = columns.firstResolvedRow;
    Byte* chain = scratch.chain.data();

    // When every value in the head lies within the depth of the colour
    // carried in, nothing there is marked: no need to walk it.
    auto quiet = [&](int x) {
        const std::size_t state = Columns::stateOf(x);
        for (int i = 0; i < 3; ++i) {
            if (columns.headHigh[state + i] - chain[state + i] > depth ||
                chain[state + i] - columns.headLow[state + i] > depth)
                return false;
        }
        return true;
    };

    std::vector<int>& active = scratch.active;
    int deepest = 0;
    for (int x = 0; x < width; ++x) {
        Byte* in = chain + Columns::stateOf(x);
        if (x == 0) {
            // LastEdgeColor starts as white at every pass (the rules leave
            // its first value to us): a pure white pixel is then never marked
            // through the chain before the first pixel marked through a
            // neighbour.
            std::memcpy(in, WhitePixel, 3);
        } else if (head[x - 1] < height) {
            std::memcpy(in, columns.last + Columns::stateOf(x - 1), 3);
        } else {
            continue;
        }
        if (head[x] > 0 && !quiet(x)) {
            active.push_back(x);
            deepest = std::max(deepest, head[x]);
        }
    }

    std::size_t end = active.size();
    for (int y = 0; y < deepest && end > 0; ++y) {
        const Byte* row = direct ? source.row(y) : scratch.row.data();
        if (!direct) source.copyRow(y, scratch.row.data());
        Byte* out = result.held(y);
        std::size_t kept = 0;
        for (std::size_t i = 0; i < end; ++i) {
            const int x = active[i];
            const std::size_t o = Columns::stateOf(x);
            if (anyChannelDiffers(row + o, chain + o, depth)) {
                std::memcpy(out + o, row + o, 3);
                std::memcpy(chain + o, row + o, 3);
            }
            if (head[x] > y + 1) active[kept++] = x;
        }
        end = kept;
    }

    // The columns after one that never resolves, in order, each down its
    // column. Walking a column straight through the picture lands on
    // another page at every row; so the pixels of a few columns at a time
    // are first gathered row by row into a buffer, one column after the
    // other, and walked there.
    constexpr int GatherColumns = 16;
    std::vector<Byte>& gathered = scratch.gathered;
    int gatheredBegin = 0, gatheredEnd = 0;
    for (int x = 1; x < width; ++x) {
        if (head[x - 1] < height) continue;
        const std::size_t o = Columns::stateOf(x);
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
                    const Byte* ahead = source.row(y + 8) + 3 * gatheredBegin;
                    __builtin_prefetch(ahead);
                    __builtin_prefetch(ahead + 3 * count - 1);
                }
                for (int j = 0; j < count; ++j) {
                    source.copyPixel(gatheredBegin + j, y,
                                     gathered.data() +
                                         (std::size_t(j) * std::size_t(height) + y) * 3);
                }
            }
        }
        const Byte* column =
            gathered.data() + std::size_t(x - gatheredBegin) * std::size_t(height) * 3;
        for (int y = 0; y < head[x]; ++y) {
            const Byte* c = column + std::size_t(y) * 3;
            if (anyChannelDiffers(c, chain + o, depth)) {
                std::memcpy(result.held(y) + o, c, 3);
                std::memcpy(chain + o, c, 3);
            }
        }
    }
}

// Every comparison holds for a negative depth, none for a depth of 255 or
// more: the result is then the source itself or all white.
void paintWithoutComparing(const Source& source, ResultRows& result, bool marked) {
    std::vector<Byte> row;
    try {
        row.assign(std::size_t(source.width()) * 3, WhiteByte);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    for (int y = 0; y < source.height(); ++y) {
        if (marked) source.copyRow(y, row.data());
        result.putFinal(y, row.data());
    }
}

template <class Kernel> void paintWith(const Source& source, ResultRows& result, int depth) {
    const int width = source.width();
    const int height = source.height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    const int blocks = Kernel::blockCount(width);

    // Everything is had here, before the pass starts. The column state is
    // laid out like a row, rounded up to whole blocks of the widest kernel.
    const std::size_t stateBytes = (rowBytes + 191) / 192 * 192;
    const int band = source.sweepsMemory() ? BandRowsInMemory : BandRowsReadThrough;
    PassScratch& scratch = passScratch();
    std::vector<Byte> blockResolved;
    std::vector<int> firstResolvedRow;
    HeadScratch heads;
    try {
        heads.chain.assign(rowBytes, 0);
        heads.active.reserve(std::size_t(width));
        heads.row.resize(source.direct() ? 0 : rowBytes);
        firstResolvedRow.assign(std::size_t(width), height);
        blockResolved.assign(std::size_t(blocks), 0);
        scratch.reserve(4 * stateBytes + RowRings::bytes(width, band));
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    struct GiveBackScratch {
        PassScratch& scratch;
        ~GiveBackScratch() { scratch.trim(KeptScratchBytes); }
    } giveBack{scratch};

    // The AVX-512 kernel reads and writes rows and state as whole aligned
    // lines; the scratch starts on a page.
    static_assert(4096 % RowMargin == 0);
    Byte* state = scratch.data();
    const Columns columns{state,
                          state + stateBytes,
                          state + 2 * stateBytes,
                          state + 3 * stateBytes,
                          firstResolvedRow.data(),
                          blockResolved.data()};
    std::memset(columns.last, WhiteByte, stateBytes);
    std::memset(columns.resolved, 0, rowBytes);
    // Past the last column there is nothing to resolve.
    std::memset(columns.resolved + rowBytes, 0xFF, stateBytes - rowBytes);
    std::memset(columns.headLow, 0xFF, stateBytes);
    std::memset(columns.headHigh, 0, stateBytes);
    RowRings rings(state + 4 * stateBytes, width, band);

    const int heldRows = runRows<Kernel>(source, rings, columns, result, depth);
    settleColumnHeads(source, columns, result, depth, heads);
    for (int y = 0; y < heldRows; ++y)
        result.release(y);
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

void paint(const Source& source, ResultRows& result, int depth, RowKernel kernel) {
    if (source.width() <= 0 || source.height() <= 0) return;
    if (depth < 0 || depth >= 255) {
        paintWithoutComparing(source, result, depth < 0);
        return;
    }
    switch (kernelToRun(kernel)) {
#if defined(VFE_EDGES_X86)
    case RowKernel::Avx512:
        paintWith<Avx512Rows>(source, result, depth);
        return;
    case RowKernel::Sse2:
        paintWith<Sse2Rows>(source, result, depth);
        return;
#endif
    default:
        paintWith<PlainRows>(source, result, depth);
        return;
    }
}

} // namespace

bool isAvailable(RowKernel kernel) {
    return kernel == RowKernel::Fastest || kernelToRun(kernel) == kernel;
}

void findEdges(const PixelRows& source, ResultRows& result, int depth, const PassOptions& options) {
    paint(Source(source, nullptr), result, depth, options.kernel);
}

namespace detail {

void findEdges(const PixelRows& source, const ConvertedRows& converted, ResultRows& result,
               int depth, RowKernel kernel) {
    paint(Source(source, &converted), result, depth, kernel);
}

} // namespace detail

} // namespace edges
