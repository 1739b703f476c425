// The edge pass: every pixel that differs from one of its four neighbours,
// or from the last pixel marked, by more than the depth in some channel
// keeps its colour; every other pixel turns white.
//
// The rules walk the picture column by column and carry LastEdgeColor from
// each marked pixel to the next, down each column and from the bottom of
// one column to the top of the next. The pass takes the picture's rows as
// they come, top first, and hands out the result's rows the same way, so
// that a picture can stream from a reader through the pass into a writer.
// That is exact because a pixel marked through a neighbour is marked
// whatever LastEdgeColor holds, and then sets it: from the first such pixel
// of a column down, the column follows from itself alone. Above that pixel
// (the column's head) the outcome depends on the colour carried over from
// the bottom of the column before, known only at the end: the heads' pixels
// wait. A head pixel that is pure white comes out white whatever that
// colour, so a row goes out at once while every head pixel in it is white;
// from the first row with one that is not, the rows wait until the heads
// are settled. In most pictures every column has its first mark in the top
// row and nothing waits.
//
// Where each part is:
//   EdgeRule.h      the rule a colour at a time (EdgeKernels.h: the same
//                   rule for a vector of pixels)
//   ColumnChain.h   a strip of columns: takes a row, decides the row above
//                   it, keeps its columns' heads as runs (ColumnHeads.h)
//   Crew.h          the threads the strips run on side by side, each
//                   taking the next strip as it comes free (toolkit/rows;
//                   PassThreads below)
//   DecidedRows.h   what becomes of the rows decided: on to the result a
//                   band at a time, or waiting in the result's own places
//                   (a picture) or as runs (WaitingRows.h); a result that
//                   can start over (RowSink::canStartOver(), a writer into
//                   a file) gets them at once with the heads guessed as a
//                   bright sky above the ground would settle them, and
//                   again, settled, only where a guess was wrong
//   HeadSettling.h  the heads settled once the last row is in, over the
//                   strips in order
//   RowInSpans.h    a picture one row tall, a span of the row at a time
//   EdgePass.cpp    the rounds of rows that drive them
#pragma once

#include "Rows.h"

#include <memory>

namespace edges {

class RowInSpans;

// The depth edges are found at unless another is asked for: where the
// window program's slider starts, findedges's --depth by default, and what
// the GIMP dialog's Reset gives.
inline constexpr int DefaultDepth = 49;

// How the pass shares a picture out between threads: the columns are cut
// into strips, a few a thread, which the threads take as they come free
// and decide side by side.
struct PassThreads {
    // Threads at most.
    int threads = 1;
    // A picture of fewer pixels runs on one thread, and no strip is
    // narrower than this: threads would cost them more than they give.
    std::uint64_t pixelsAtLeast = std::uint64_t(2) << 20;
    int columnsAtLeast = 512;
    // Nor wider than this where the picture has room, on one thread as on
    // several, so that a strip's rows stay in the processor's cache from
    // one row to the next. On one thread at 24 MP (6000 columns, 15
    // processors): strips of 6000 columns 11.6 ms, of 1000 to 3000 9.9 ms,
    // of 750 10.9 ms, of 500 11.8 ms.
    int columnsAtMost = 2048;
};

// Takes the source's rows (Rgb24) and hands the result's rows, Rgb24 of the
// same size, to result. LastEdgeColor starts white. A depth below 0 marks
// every pixel (the result is the source), one of 255 or more none (the
// result is white). Throws Error::invalidPixelFormat() for rows that are
// not Rgb24, Error::streamRead() where, at a depth from 0 to 254, the rows
// do not come once each in order, Error::outOfMemory() when memory runs
// out, and whatever result throws. memoryFor() counts what the pass and
// result take whatever the picture; what waits for the heads comes on top,
// as much as the picture calls for, each piece counted before it is taken
// against what the process can have and the format's roomToGrow:
// "Out of memory" as soon as the next one does not fit. A picture one row
// tall is taken in spans as well as whole, and goes on in spans
// (RowSpanPixels), as does a white result; a result that does not take
// spans gathers a row wider than a span (counted by memoryFor()).
class EdgePass : public RowSink {
public:
    EdgePass(RowSink& result, int depth, PassThreads threads = {});
    ~EdgePass() override;
    EdgePass(const EdgePass&) = delete;
    EdgePass& operator=(const EdgePass&) = delete;

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;
    bool takesSpans(const RowFormat& format) const override;
    void putSpan(const RowSpan& span) override;

private:
    class Sweep;
    // Where the pass works in spans, for a picture of this format.
    enum class Spans { None, OneRow, White };
    Spans spansFor(const RowFormat& format) const;
    void putWhite(int y, int x, int count);

    RowSink& result_;
    int depth_;
    PassThreads threads_;
    RowFormat format_;
    std::unique_ptr<Sweep> sweep_;
    std::unique_ptr<RowInSpans> oneRow_;
    Spans spans_ = Spans::None;
    RowBand white_;
};

} // namespace edges
