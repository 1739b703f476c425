// The edge pass over whole rows of pixel memory.
//
// The rules visit the picture column by column and carry LastEdgeColor from
// each marked pixel to the next. Walking a picture column by column is slow
// (every step lands on another row), so this pass walks it row by row and
// keeps the chain per column instead. That is exact because of one property
// of the rules: a pixel marked through one of its four neighbours is marked
// whatever LastEdgeColor holds, and sets it to its own colour. From the first
// such pixel of a column on, everything in that column follows from the
// column alone; we call the column "resolved" there. Above that pixel, the
// column's outcome depends on the colour carried over from the bottom of the
// previous column, so those pixels are written white first and settled
// afterwards by a short walk over the columns in their real order.
//
// The per-column state is a few bytes a column; nothing proportional to the
// picture is allocated beyond the result itself.
#include "EdgePass.h"

#include "Error.h"
#include "Picture.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace edges {
namespace {

using Byte = unsigned char;

constexpr Byte WhiteByte = 0xFF;
constexpr Byte WhitePixel[3] = {WhiteByte, WhiteByte, WhiteByte};

// Pixels per block of the row kernel: 16 pixels are 48 bytes, three SSE
// registers, so every block starts on a pixel.
constexpr int BlockPixels = 16;

bool differs(Byte a, Byte b, int depth) {
    return std::abs(int(a) - int(b)) > depth;
}

bool anyChannelDiffers(const Byte* a, const Byte* b, int depth) {
    return differs(a[0], b[0], depth) || differs(a[1], b[1], depth) || differs(a[2], b[2], depth);
}

// What the pass keeps per column between rows.
struct ColumnState {
    // LastEdgeColor of each resolved column: 3 bytes R, G, B per column.
    std::vector<Byte> last;
    // 0xFF in all three bytes of a column once it is resolved.
    std::vector<Byte> resolved;
    // The row at which each column became resolved; the height when never.
    std::vector<int> firstResolvedRow;
    // 1 once every column of a kernel block is resolved.
    std::vector<Byte> blockResolved;
};

// One pixel by the rules, for the columns the block kernel does not cover
// (the first and last columns, whose neighbours lie partly outside, and the
// few left over after the last whole block) and for machines without SSE2.
inline void stepPixel(const Byte* c, const Byte* left, const Byte* right, const Byte* up,
                      const Byte* down, Byte* last, Byte* resolved, int* firstResolvedRow, int y,
                      int depth, Byte* out) {
    const bool byNeighbour = anyChannelDiffers(c, right, depth) ||
                             anyChannelDiffers(c, down, depth) ||
                             anyChannelDiffers(c, left, depth) || anyChannelDiffers(c, up, depth);
    const bool byChain = resolved[0] != 0 && anyChannelDiffers(c, last, depth);
    if (byNeighbour && resolved[0] == 0) {
        resolved[0] = resolved[1] = resolved[2] = 0xFF;
        *firstResolvedRow = y;
    }
    if (byNeighbour || byChain) {
        std::memcpy(out, c, 3);
        std::memcpy(last, c, 3);
    } else {
        std::memcpy(out, WhitePixel, 3);
    }
}

// The three rows around row y, as R, G, B bytes.
struct RowWindow {
    const Byte* up;
    const Byte* cur;
    const Byte* down;
};

// Hands out source rows as R, G, B bytes: straight from the picture when it
// holds them so, else converted into a ring of three row buffers.
class RowSource {
public:
    RowSource(const Picture& source, const Byte* whiteRow)
        : source_(source), whiteRow_(whiteRow),
          direct_(source.storageFormat() == QImage::Format_RGB888) {
        if (!direct_) ring_.assign(3 * rowBytes(), 0);
    }

    // Call with y = 0, 1, 2, ... in order.
    RowWindow rows(int y) {
        const int height = source_.height();
        if (direct_) {
            return {y > 0 ? source_.constRow(y - 1) : whiteRow_, source_.constRow(y),
                    y + 1 < height ? source_.constRow(y + 1) : whiteRow_};
        }
        if (y == 0) source_.rowToRgb(0, slot(0));
        if (y + 1 < height) source_.rowToRgb(y + 1, slot(y + 1));
        return {y > 0 ? slot(y - 1) : whiteRow_, slot(y), y + 1 < height ? slot(y + 1) : whiteRow_};
    }

private:
    std::size_t rowBytes() const { return std::size_t(source_.width()) * 3; }
    Byte* slot(int y) { return ring_.data() + std::size_t(y % 3) * rowBytes(); }

    const Picture& source_;
    const Byte* whiteRow_;
    bool direct_;
    std::vector<Byte> ring_;
};

#if defined(__SSE2__)

inline __m128i load(const Byte* p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}
inline void store(Byte* p, __m128i v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
}

// Bytes of a 48-byte block that start a pixel (offsets 0, 3, 6, ... 45).
inline __m128i pixelStarts(int v) {
    switch (v) {
    case 0:
        return _mm_setr_epi8(-1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1);
    case 1:
        return _mm_setr_epi8(0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0);
    default:
        return _mm_setr_epi8(0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0, -1, 0, 0);
    }
}

// Given per-channel hits (non-zero bytes) for 16 pixels in t[0..2], returns
// in z[0..2] 0xFF for every byte of a pixel with no hit in any of its three
// channels and 0 for the others.
inline void unmarkedPixels(const __m128i t[3], __m128i z[3]) {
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
    const __m128i b0 = _mm_or_si128(z0, _mm_or_si128(_mm_slli_si128(z0, 1), _mm_slli_si128(z0, 2)));
    const __m128i b1 =
        _mm_or_si128(z1, _mm_or_si128(_mm_or_si128(_mm_slli_si128(z1, 1), _mm_srli_si128(z0, 15)),
                                      _mm_or_si128(_mm_slli_si128(z1, 2), _mm_srli_si128(z0, 14))));
    const __m128i b2 =
        _mm_or_si128(z2, _mm_or_si128(_mm_or_si128(_mm_slli_si128(z2, 1), _mm_srli_si128(z1, 15)),
                                      _mm_or_si128(_mm_slli_si128(z2, 2), _mm_srli_si128(z1, 14))));
    const __m128i zero = _mm_setzero_si128();
    z[0] = _mm_cmpeq_epi8(b0, zero);
    z[1] = _mm_cmpeq_epi8(b1, zero);
    z[2] = _mm_cmpeq_epi8(b2, zero);
}

// |a - b| - depth, saturated: non-zero exactly where |a - b| > depth. For
// several neighbours at once it is enough to look at their lowest and
// highest values.
inline __m128i beyond(__m128i c, __m128i lowest, __m128i highest, __m128i depth) {
    return _mm_subs_epu8(_mm_max_epu8(_mm_subs_epu8(c, lowest), _mm_subs_epu8(highest, c)), depth);
}

// 16 pixels of a block whose columns are all resolved: the chain test needs
// no mask, LastEdgeColor is just one more value to compare with.
inline void resolvedBlock(const RowWindow& rows, std::size_t offset, Byte* last, __m128i depth,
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

// 16 pixels of a block with columns not yet resolved: the chain test only
// counts in resolved columns, and the first pixel marked through a neighbour
// resolves its column. Returns true when the whole block is resolved.
inline bool unresolvedBlock(const RowWindow& rows, std::size_t offset, ColumnState& state, int y,
                            __m128i depth, Byte* out) {
    __m128i c[3], l[3], r[3], t[3], z[3];
    for (int v = 0; v < 3; ++v) {
        const std::size_t o = offset + std::size_t(16 * v);
        c[v] = load(rows.cur + o);
        l[v] = load(state.last.data() + o);
        r[v] = load(state.resolved.data() + o);
        const __m128i right = load(rows.cur + o + 3), left = load(rows.cur + o - 3);
        const __m128i up = load(rows.up + o), down = load(rows.down + o);
        const __m128i lo = _mm_min_epu8(_mm_min_epu8(right, left), _mm_min_epu8(up, down));
        const __m128i hi = _mm_max_epu8(_mm_max_epu8(right, left), _mm_max_epu8(up, down));
        const __m128i chain =
            _mm_and_si128(r[v], _mm_or_si128(_mm_subs_epu8(c[v], l[v]), _mm_subs_epu8(l[v], c[v])));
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
        store(state.last.data() + o,
              _mm_or_si128(_mm_and_si128(z[v], l[v]), _mm_andnot_si128(z[v], c[v])));
        // Marked here and not resolved before: resolved by a neighbour now.
        const int fresh = _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(r[v], z[v]), zero));
        if (fresh != 0) {
            for (int j = 0; j < 16; ++j) {
                if (fresh & (1 << j)) state.firstResolvedRow[(o + std::size_t(j)) / 3] = y;
            }
        }
        const __m128i nowResolved = _mm_or_si128(r[v], _mm_andnot_si128(z[v], ones));
        store(state.resolved.data() + o, nowResolved);
        all = _mm_and_si128(all, nowResolved);
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(all, ones)) == 0xFFFF;
}

#endif

// A range of columns that one thread takes through all rows: the kernel
// blocks [firstBlock, endBlock), plus column 0 when it is the first strip
// and the columns after the last block when it is the last.
struct Strip {
    int firstBlock;
    int endBlock;
    bool first;
    bool last;
};

void runStrip(const Picture& source, const Strip& strip, int blocks, ColumnState& state,
              const Byte* whiteRow, Byte* result, qsizetype resultStride, int depth) {
    const int width = source.width();
    const int height = source.height();
    RowSource rowSource(source, whiteRow);
    const int tailBegin = 1 + blocks * BlockPixels;
#if defined(__SSE2__)
    const __m128i depthV = _mm_set1_epi8(char(depth));
#endif

    auto scalarPixel = [&](const RowWindow& rows, int x, int y, Byte* out) {
        const std::size_t o = std::size_t(x) * 3;
        stepPixel(rows.cur + o, x > 0 ? rows.cur + o - 3 : WhitePixel,
                  x + 1 < width ? rows.cur + o + 3 : WhitePixel, rows.up + o, rows.down + o,
                  state.last.data() + o, state.resolved.data() + o,
                  state.firstResolvedRow.data() + x, y, depth, out + o);
    };

    for (int y = 0; y < height; ++y) {
        const RowWindow rows = rowSource.rows(y);
        Byte* out = result + qsizetype(y) * resultStride;
        if (strip.first) scalarPixel(rows, 0, y, out);
        for (int k = strip.firstBlock; k < strip.endBlock; ++k) {
            const std::size_t offset = std::size_t(1 + k * BlockPixels) * 3;
#if defined(__SSE2__)
            if (state.blockResolved[std::size_t(k)])
                resolvedBlock(rows, offset, state.last.data(), depthV, out);
            else if (unresolvedBlock(rows, offset, state, y, depthV, out))
                state.blockResolved[std::size_t(k)] = 1;
#else
            (void)offset;
            for (int x = 1 + k * BlockPixels; x < 1 + (k + 1) * BlockPixels; ++x)
                scalarPixel(rows, x, y, out);
#endif
        }
        if (strip.last) {
            for (int x = std::max(tailBegin, 1); x < width; ++x)
                scalarPixel(rows, x, y, out);
        }
    }
}

// Settles the pixels above the first resolved pixel of each column, in the
// order of the rules: down each column, and from the bottom of one column on
// to the top of the next.
void settleColumnHeads(const Picture& source, const ColumnState& state, Byte* result,
                       qsizetype resultStride, int depth) {
    const int width = source.width();
    const int height = source.height();
    const bool direct = source.storageFormat() == QImage::Format_RGB888;
    // LastEdgeColor starts as white at every pass (the rules leave its first
    // value to us): a pure white pixel is then never marked through the chain
    // before the first pixel marked through a neighbour.
    Byte chain[3] = {WhiteByte, WhiteByte, WhiteByte};
    for (int x = 0; x < width; ++x) {
        const int head = state.firstResolvedRow[std::size_t(x)];
        for (int y = 0; y < head; ++y) {
            Byte c[3];
            if (direct) {
                std::memcpy(c, source.constRow(y) + 3 * qsizetype(x), 3);
            } else {
                const ColorValue v = source.pixel(x, y);
                c[0] = Byte(redOf(v));
                c[1] = Byte(greenOf(v));
                c[2] = Byte(blueOf(v));
            }
            if (anyChannelDiffers(c, chain, depth)) {
                std::memcpy(result + qsizetype(y) * resultStride + 3 * qsizetype(x), c, 3);
                std::memcpy(chain, c, 3);
            }
        }
        if (head < height) std::memcpy(chain, state.last.data() + 3 * std::size_t(x), 3);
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

void paint(const Picture& source, Byte* result, qsizetype resultStride, int depth, int threads,
           std::int64_t minPixelsToSplit) {
    if (depth < 0 || depth >= 255) {
        paintWithoutComparing(source, result, resultStride, depth < 0);
        return;
    }
    const int width = source.width();
    const int height = source.height();
    const std::size_t rowBytes = std::size_t(width) * 3;
    const int blocks = width >= 2 ? (width - 2) / BlockPixels : 0;

    ColumnState state;
    std::vector<Byte> whiteRow;
    try {
        state.last.assign(rowBytes, WhiteByte);
        state.resolved.assign(rowBytes, 0);
        state.firstResolvedRow.assign(std::size_t(width), height);
        state.blockResolved.assign(std::size_t(blocks), 0);
        whiteRow.assign(rowBytes, WhiteByte);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }

    const std::int64_t pixels = std::int64_t(width) * height;
    int parts = std::max(1, threads);
    if (pixels < minPixelsToSplit) parts = 1;
    parts = std::min(parts, std::max(1, blocks));

    std::vector<Strip> strips;
    for (int i = 0; i < parts; ++i) {
        strips.push_back({int(std::int64_t(blocks) * i / parts),
                          int(std::int64_t(blocks) * (i + 1) / parts), i == 0, i == parts - 1});
    }
    auto run = [&](const Strip& strip) {
        runStrip(source, strip, blocks, state, whiteRow.data(), result, resultStride, depth);
    };

    std::vector<std::thread> workers;
    std::vector<const Strip*> leftOver;
    for (std::size_t i = 1; i < strips.size(); ++i) {
        try {
            workers.emplace_back(run, std::cref(strips[i]));
        } catch (const std::system_error&) {
            // No thread to be had: the same work on this one.
            leftOver.push_back(&strips[i]);
        }
    }
    run(strips[0]);
    for (std::thread& worker : workers)
        worker.join();
    for (const Strip* strip : leftOver)
        run(*strip);

    settleColumnHeads(source, state, result, resultStride, depth);
}

} // namespace

void findEdges(const Picture& source, Picture& result, int depth, int threads) {
    findEdges(source, result, depth, threads, DefaultMinPixelsToSplit);
}

void findEdges(const Picture& sourceIn, Picture& result, int depth, int threads,
               std::int64_t minPixelsToSplit) {
    // A copy only shares the pixels; it keeps them readable should the
    // result be the very same picture.
    const Picture source = sourceIn;
    result.setHeight(source.height());
    result.setWidth(source.width());
    if (!source.isEmpty()) {
        if (result.storageFormat() == QImage::Format_RGB888) {
            paint(source, result.row(0), result.bytesPerLine(), depth, threads, minPixelsToSplit);
        } else {
            // A result in another pixel format takes the colours pixel by
            // pixel, as its own format stores them.
            Picture painted(source.width(), source.height(), 24);
            paint(source, painted.row(0), painted.bytesPerLine(), depth, threads, minPixelsToSplit);
            for (int x = 0; x < source.width(); ++x) {
                for (int y = 0; y < source.height(); ++y)
                    result.setPixel(x, y, painted.pixel(x, y));
            }
        }
    }
    result.changed();
}

} // namespace edges
