// The edge pass over a picture one row tall, a span of the row at a time.
//
// Above and below such a row lies white, outside the picture, and each
// column is one pixel: a pixel is decided once the pixel after it is
// known, and the colour carried from column to column (LastEdgeColor) is
// known as the walk comes to it. So the row need never be held whole: the
// pixels come in pieces of any size, and every RowSpanPixels of them the
// kernel decides a span (EdgeKernels.h), whose pixels not marked through a
// neighbour are then walked by the rule (marksRun(), EdgeRule.h) with the
// colour carried in from the span before. The result goes on in spans, or
// is made in the result's own place of the row where it keeps one (a
// picture), which then gets the row whole.
#pragma once

#include "EdgeRule.h"
#include "Rows.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace edges {

class RowInSpans {
public:
    // Hands the result row, width pixels, to result in spans; after
    // result's start().
    RowInSpans(RowSink& result, int width, std::uint8_t depth);
    RowInSpans(const RowInSpans&) = delete;
    RowInSpans& operator=(const RowInSpans&) = delete;

    // What it takes for a row this wide.
    static std::uint64_t memoryFor(int width);

    // The next count pixels of the row (3 bytes each), left to right.
    void take(const std::uint8_t* pixels, int count);
    // The pixels taken so far.
    int taken() const { return x_ + pending_; }
    // Whether the whole row has been taken; its last pixels are then
    // decided and handed on.
    bool complete() const { return taken() == width_; }

private:
    // Decides the first count pixels waiting, the pixel after them being
    // right (null: white, past the row), and hands them on.
    void decide(int count, const std::uint8_t* right);

    struct FreeAligned {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    RowSink& result_;
    const int width_;
    const std::uint8_t depth_;
    const std::size_t spanPixels_;
    std::unique_ptr<std::uint8_t, FreeAligned> memory_;
    // The planes of the span, a white plane (the rows above and below),
    // the columns' state and the span's result.
    std::uint8_t* planes_[3];
    std::uint8_t* white_;
    std::uint8_t* last_[3];
    std::uint8_t* found_;
    std::uint8_t* out_;
    // The result's place of the row, if it keeps one.
    std::uint8_t* place_;
    // The pixel before the first not decided (white before the row), then
    // the pixels waiting: 3 bytes each.
    std::uint8_t* waiting_;
    // The first column not decided, and how many pixels wait.
    int x_ = 0;
    int pending_ = 0;
    PackedColor carried_ = CarriedIntoFirstColumn;
};

} // namespace edges
