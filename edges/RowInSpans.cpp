#include "RowInSpans.h"

#include "ColumnChain.h"
#include "EdgeKernels.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace edges {

using namespace kernels;

namespace {

constexpr std::uint8_t WhiteByte = 0xFF;

std::size_t spanPixelsFor(int width) {
    return std::size_t(std::clamp(width, 1, RowSpanPixels));
}

// A plane row: white before the first pixel, the pixels, white after.
std::size_t planeBytesFor(std::size_t columns) {
    return PlaneMargin + columns + BlockPixels;
}

// The planes, the white plane, the state, the result and the pixels
// waiting, in whole blocks.
std::size_t bytesFor(std::size_t spanPixels) {
    const std::size_t columns = blockColumnsFor(int(spanPixels));
    const std::size_t waiting = blockColumnsFor(int(3 * (spanPixels + 2)));
    return 4 * planeBytesFor(columns) + 4 * columns + 3 * columns + waiting;
}

} // namespace

RowInSpans::RowInSpans(RowSink& result, int width, std::uint8_t depth)
    : result_(result), width_(width), depth_(depth), spanPixels_(spanPixelsFor(width)),
      place_(result.placeOfRow(0)) {
    const std::size_t columns = blockColumnsFor(int(spanPixels_));
    const std::size_t bytes = bytesFor(spanPixels_);
    memory_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(BlockPixels, bytes)));
    if (!memory_) throw std::bad_alloc();
    std::memset(memory_.get(), WhiteByte, bytes);
    std::uint8_t* p = memory_.get();
    for (int c = 0; c < 3; ++c, p += planeBytesFor(columns))
        planes_[c] = p + PlaneMargin;
    white_ = p + PlaneMargin;
    p += planeBytesFor(columns);
    for (int c = 0; c < 3; ++c, p += columns)
        last_[c] = p;
    found_ = p;
    p += columns;
    out_ = p;
    p += 3 * columns;
    // Its first pixel, the one before the row, stays white.
    waiting_ = p;
}

std::uint64_t RowInSpans::memoryFor(int width) {
    return bytesFor(spanPixelsFor(width));
}

void RowInSpans::take(const std::uint8_t* pixels, int count) {
    const int span = int(spanPixels_);
    while (count > 0) {
        // A span is decided once the pixel after it has come.
        const int n = std::min(count, span + 1 - pending_);
        std::memcpy(waiting_ + 3 * std::size_t(1 + pending_), pixels, 3 * std::size_t(n));
        pending_ += n;
        pixels += 3 * std::size_t(n);
        count -= n;
        if (pending_ == span + 1) decide(span, waiting_ + 3 * std::size_t(1 + span));
    }
    if (complete() && pending_ > 0) decide(pending_, nullptr);
}

void RowInSpans::decide(int count, const std::uint8_t* right) {
    const std::uint8_t* before = waiting_;
    const std::uint8_t* pixels = waiting_ + 3;
    splitRow(pixels, std::size_t(count), planes_);
    for (int c = 0; c < 3; ++c) {
        planes_[c][-1] = before[c];
        planes_[c][count] = right ? right[c] : WhiteByte;
    }
    // Row 0 of a column: found only through a neighbour.
    std::memset(found_, 0, blockColumnsFor(count));
    PlaneWindow rows;
    for (int c = 0; c < 3; ++c) {
        rows.up[c] = white_;
        rows.row[c] = planes_[c];
        rows.below[c] = white_;
    }
    std::uint8_t* out = place_ ? place_ + 3 * std::size_t(x_) : out_;
    decideRow(rows, Columns{{last_[0], last_[1], last_[2]}, found_}, std::size_t(count), depth_,
              false, out);
    // Each column not found is a head of one pixel, settled at once with
    // the colour carried in; a column found carries its pixel on.
    for (int x = 0; x < count; ++x) {
        const std::uint8_t* pixel = pixels + 3 * std::size_t(x);
        const PackedColor color = packColor(pixel[0], pixel[1], pixel[2]);
        if (found_[x])
            carried_ = color;
        else if (marksRun(color, carried_, depth_))
            std::memcpy(out + 3 * std::size_t(x), pixel, 3);
    }
    if (!place_)
        result_.putSpan({0, x_, count, width_, 3, out_});
    else if (x_ + count == width_)
        result_.putRows(0, 1, &place_);
    // The last pixel decided comes before those still waiting.
    x_ += count;
    pending_ -= count;
    std::memmove(waiting_, pixels + 3 * std::size_t(count - 1), 3 * std::size_t(1 + pending_));
}

} // namespace edges
