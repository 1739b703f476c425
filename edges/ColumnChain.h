// The recurrence of the edge pass over a strip of columns, a row at a time:
// take a row, decide the row above it, keep the heads. A strip has its own
// ring of source rows split into planes (with the column on either side of
// it), its own state per column and its own heads, so that strips touch
// nothing of each other's; where they run and where their rows go is the
// caller's (EdgePass.cpp).
#pragma once

#include "ColumnHeads.h"
#include "EdgeKernels.h"
#include "EdgeRule.h"
#include "Memory.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace edges {

// Columns rounded up to whole kernel blocks.
std::size_t blockColumnsFor(int width);

// Columns [x0, x1) of a picture width wide.
class ColumnChain {
public:
    ColumnChain(int x0, int x1, int width, int height, std::uint8_t depth, MemoryAccount& account);
    ColumnChain(const ColumnChain&) = delete;
    ColumnChain& operator=(const ColumnChain&) = delete;

    // What a strip this many columns wide takes for a picture this tall,
    // whatever its pixels: the ring, the state and the heads' state.
    static std::uint64_t memoryFor(int count, int height);

    int x0() const { return x0_; }
    int count() const { return count_; }
    // Whether every column has its first pixel marked through a neighbour.
    bool allFound() const { return allFound_; }

    // From the next row decided on, the head pixels not white that the
    // settling would mark if the colour carried into each column differed
    // from its head's first pixel are marked in the rows decided, as a
    // guess, or no longer. The picture's first column, into which white is
    // carried, is settled so in any case: its head never waits. The heads
    // are guessed from before the first row or not at all.
    void guessHeads(bool on);

    // Takes row y's pixels (the whole row) for its columns and the column
    // on either side.
    void split(int y, const std::uint8_t* pixels);

    // Decides its columns of row y into out, the whole result row; next,
    // the whole row to be split next, when known. Row y + 1 has been split
    // unless it is past the last.
    void decide(int y, std::uint8_t* out, const std::uint8_t* next);

    // Whether a head pixel of the row decided last is not white (the first
    // column's aside): the row waits for the heads to be settled.
    bool headPixelsNotWhite() const { return headPixelsNotWhite_; }

    // The settling's view of column x (counted in the strip): its head's
    // runs, whether it has a pixel marked through a neighbour, and then
    // LastEdgeColor at its bottom.
    template <class Visit> void forEachRun(int x, const Visit& visit) const {
        heads_.forEachRun(x, height_, visit);
    }
    bool found(int x) const { return state_.found[x] != 0; }
    PackedColor lastColor(int x) const {
        return packColor(state_.last[0][x], state_.last[1][x], state_.last[2][x]);
    }

private:
    std::uint8_t* const* planesOf(int y) {
        return y < 0 || y >= height_ ? planes_[3] : planes_[y % 3];
    }
    bool sameAsRowAbove(int y);
    bool repeatsRowAbove(int y) const;
    bool noteHeads(int y, std::uint8_t* out);
    bool headNotWhiteAfterFirst(const std::uint8_t* const* planes) const;
    void guess(int x, PackedColor color, std::uint8_t* out);

    struct FreeAligned {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };

    const int x0_;
    const int x1_;
    const int width_;
    const int height_;
    const std::uint8_t depth_;
    const int count_;
    // Columns of the planes and the state: the strip in whole blocks.
    const std::size_t columns_;
    const std::size_t planeBytes_;
    std::unique_ptr<std::uint8_t, FreeAligned> memory_;
    // Three ring slots, then the white row.
    std::uint8_t* planes_[4][3];
    kernels::Columns state_;
    // Where the heads changed in the columns of the row looked at last.
    std::vector<std::uint32_t> changed_;
    // Columns not found yet.
    int unfound_;
    bool allFound_ = false;
    // Rows in a row up to the last one in, each the same as the row above.
    int sameRows_ = 0;
    // Where its part of the row decided last is, and whether a head pixel
    // in it is not white.
    const std::uint8_t* lastOut_ = nullptr;
    bool headPixelsNotWhite_ = false;
    ColumnHeads heads_;
    // Whether the heads are guessed, and the colour of the last pixel
    // guessed marked in each column's head (settled, in the first column):
    // the first column's alone until the heads are first guessed.
    bool guessing_ = false;
    std::vector<PackedColor> guessed_;
};

} // namespace edges
