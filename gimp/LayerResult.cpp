/*
 * Holds the pass's output as tightly packed rows of one or three bytes per pixel and turns it into
 * layer pixels on the way out. start() fixes the size and the memory, placeOfRow() and putRows()
 * fill it, and writeRow() and writeView() read it without changing it, so another background needs
 * no new pass. No alpha is stored: a white pixel is known by its colour bytes alone. Both writers
 * expect `into` to have this result's channel count.
 */
#include "LayerResult.h"

#include "Crew.h"

#include <algorithm>
#include <cstdint>

void LayerResult::takeMemory(const RowFormat& format, int threads) {
    bytes_ = memoryFor(format);
    pixels_ = clearedBytes(std::size_t(bytes_), threads);
}

void LayerResult::start(const RowFormat& format) {
    // Equal byte counts are enough to keep the buffer: going from 40 x 30 to 30 x 40 changes only
    // the size and the row offsets.
    width_ = format.width;
    height_ = format.height;
    // The pass puts every row: pixels of the same size are put over.
    if (!pixels_ || memoryFor(format) != bytes_) takeMemory(format, 1);
}

std::uint64_t LayerResult::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    return std::uint64_t(format.width) * std::uint64_t(format.height) * std::uint64_t(colours_);
}

// A pass row has three bytes per pixel, so only a three-channel result can lend its own memory for
// one; a grey result gives null and putRows() narrows its rows. Needs start() first, for width_.
std::uint8_t* LayerResult::placeOfRow(int y) {
    if (colours_ != 3) return nullptr;
    return pixels_.get() + std::size_t(y) * std::size_t(width_) * 3;
}

void LayerResult::putRows(int y, int count, const std::uint8_t* const* rows) {
    const std::size_t rowBytes = std::size_t(width_) * std::size_t(colours_);
    for (int i = 0; i < count; ++i) {
        std::uint8_t* out = pixels_.get() + std::size_t(y + i) * rowBytes;
        const std::uint8_t* in = rows[i];
        if (colours_ == 3) {
            // A row written through placeOfRow() is already in its place.
            if (in != out) std::copy(in, in + rowBytes, out);
            continue;
        }
        for (int x = 0; x < width_; ++x)
            out[x] = in[std::size_t(x) * 3];
    }
}

void LayerResult::writeRow(int y, int x, int count, const LayerLayout& into, Background background,
                           std::uint8_t* out) const {
    const std::uint8_t* in =
        pixels_.get() + (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * colours_;
    if (!into.alpha) {
        // White stays white: the pixels are the result's own.
        std::copy(in, in + std::size_t(count) * colours_, out);
        return;
    }
    const std::size_t step = into.bytesPerPixel();
    const std::uint8_t whiteAlpha = background == Background::White ? 255 : 0;
    for (int i = 0; i < count; ++i, in += colours_, out += step) {
        // One channel below 255 makes the pixel opaque: 255, 255, 254 gets alpha 255, while 255,
        // 255, 255 gets whiteAlpha and keeps its white bytes.
        bool white = true;
        for (int c = 0; c < colours_; ++c) {
            out[c] = in[c];
            white = white && in[c] == 255;
        }
        if (into.alpha) out[colours_] = white ? whiteAlpha : 255;
    }
}

void LayerResult::writeView(const std::vector<Span>& columns, const std::vector<Span>& rows,
                            const LayerLayout& into, Background background, std::uint8_t* out,
                            std::size_t rowStride, int threads) const {
    if (columns.empty() || rows.empty()) return;
    const std::size_t step = into.bytesPerPixel();
    const std::uint64_t whiteAlpha = background == Background::White ? 255 : 0;
    // Only white pixels on a transparent background weigh less than the
    // others: there the whites under each view pixel are counted.
    const bool countWhites = into.alpha && background == Background::Transparent;
    const std::size_t rowBytes = std::size_t(width_) * std::size_t(colours_);
    // The sums cover just the columns from the leftmost span to the rightmost: spans [10, 12) and
    // [12, 15) give left 10 and across 5, and result column x is found at x - left.
    int left = columns.front().begin, right = columns.front().end;
    for (const Span& span : columns) {
        left = std::min(left, span.begin);
        right = std::max(right, span.end);
    }
    const std::size_t across = std::size_t(right - left);
    // View rows [first, last): the result's rows under each summed column by
    // column, then each view pixel's columns summed. A colour weighs its
    // opacity (without alpha, every weight is 1), so that over the N pixels
    // under a view pixel, W of them white, with S the sum of a colour:
    //   sum of colour times weight = 255 (S - 255 W) + whiteAlpha 255 W
    //   sum of weights             = 255 (N - W) + whiteAlpha W.
    const auto viewRowsOf = [&]<int colours>(std::size_t first, std::size_t last) {
        // Each part has its own sums, so the threads share only what they read, and each view row
        // is written by one part.
        std::vector<std::uint32_t> sums(across * colours);
        std::vector<std::uint32_t> whites(countWhites ? across : 0);
        for (std::size_t j = first; j < last; ++j) {
            std::fill(sums.begin(), sums.end(), 0);
            std::fill(whites.begin(), whites.end(), 0);
            for (int y = rows[j].begin; y < rows[j].end; ++y) {
                const std::uint8_t* line =
                    pixels_.get() + std::size_t(y) * rowBytes + std::size_t(left) * colours;
                for (std::size_t k = 0; k < across * colours; ++k)
                    sums[k] += line[k];
                if (!countWhites) continue;
                for (std::size_t x = 0; x < across; ++x) {
                    const std::uint8_t* p = line + x * colours;
                    // The AND stays 255 only while every channel is 255.
                    unsigned all = 255;
                    for (int c = 0; c < colours; ++c)
                        all &= p[c];
                    whites[x] += all == 255;
                }
            }
            std::uint8_t* view = out + j * rowStride;
            const std::uint64_t height = std::uint64_t(rows[j].end - rows[j].begin);
            for (const Span& span : columns) {
                std::uint64_t colour[colours] = {};
                std::uint64_t white = 0;
                for (int x = span.begin; x < span.end; ++x) {
                    const std::size_t at = std::size_t(x - left);
                    for (int c = 0; c < colours; ++c)
                        colour[c] += sums[at * colours + std::size_t(c)];
                    if (countWhites) white += whites[at];
                }
                const std::uint64_t count = std::uint64_t(span.end - span.begin) * height;
                // On a transparent background, take four pixels, one white and three of 100: the
                // sum is 555, the weights 255 * 3 = 765 and the weighted colour 255 * (555 - 255)
                // = 76500, which gives colour 100 and alpha 191, with no white bleeding in. On a
                // white background white stays 0, every pixel weighs 255, and the same four give
                // 139 at alpha 255.
                const std::uint64_t weights =
                    into.alpha ? 255 * (count - white) + whiteAlpha * white : count;
                for (int c = 0; c < colours; ++c) {
                    const std::uint64_t weighted =
                        into.alpha ? 255 * (colour[c] - 255 * white) + whiteAlpha * 255 * white
                                   : colour[c];
                    // With nothing but whites under a transparent view pixel the weights are 0: it
                    // gets white bytes with alpha 0, as in writeRow(), and no division by zero.
                    view[c] = weights == 0 ? 255 : std::uint8_t((weighted + weights / 2) / weights);
                }
                if (into.alpha) view[colours] = std::uint8_t((weights + count / 2) / count);
                view += step;
            }
        }
    };
    const auto viewRows = [&](std::size_t first, std::size_t last) {
        if (colours_ == 3)
            viewRowsOf.operator()<3>(first, last);
        else
            viewRowsOf.operator()<1>(first, last);
    };
    const std::size_t parts = std::clamp<std::size_t>(std::size_t(std::max(threads, 1)), 1,
                                                      std::max<std::size_t>(rows.size(), 1));
    // Ten view rows in three parts split as [0, 3), [3, 6) and [6, 10), each part starting where
    // the last one ends. There are no more parts than rows, so none is empty.
    Crew(int(parts)).run(parts, [&](std::size_t part) {
        viewRows(rows.size() * part / parts, rows.size() * (part + 1) / parts);
    });
}
