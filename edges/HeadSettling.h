// The settling of the columns' heads once the last row is in: each head is
// walked by the rule (EdgeRule.h) with the colour carried in from the
// bottom of the column before, from the first column of the picture to the
// last, across strips as within them.
#pragma once

#include "EdgeRule.h"
#include "Memory.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace edges {

// A head pixel whose settled colour differs from what its row holds: one
// the settling marks, which keeps its colour, or one that was guessed
// marked and is not, which is white.
struct HeadMark {
    int y;
    int x;
    PackedColor color;
    friend bool operator==(const HeadMark&, const HeadMark&) = default;
};

// What the rows given out hold of the heads.
struct HeadsShown {
    // Rows from this one on hold their head pixels white but where they
    // were guessed; rows above it are final as they are.
    int firstHeld = 0;
    // Whether the heads were guessed in them (ColumnChain::guessHeads()).
    bool guessed = false;
};

// The marks the rows from shown.firstHeld on lack, by row then column.
// strips: the picture's strips in order, each with
//   int x0() const, int count() const: its first column and how many;
//   void forEachRun(int x, visit) const: visit(PackedColor, std::uint32_t
//     length) for each run of column x's head, top first;
//   bool found(int x) const: whether column x has a pixel marked through a
//     neighbour, and PackedColor lastColor(int x) const: then LastEdgeColor
//     at its bottom.
// In a run only the first pixel can be marked (marksRun()); a mark white
// shows nothing. Every piece of memory the marks take is taken from
// account first.
template <class Strips>
std::vector<HeadMark> settleHeads(const Strips& strips, int depth, HeadsShown shown,
                                  MemoryAccount& account) {
    std::vector<HeadMark> marks;
    const auto keep = [&](const HeadMark& mark) {
        if (marks.size() == marks.capacity()) {
            const std::size_t more = std::max<std::size_t>(1024, marks.size());
            account.take(more * sizeof(HeadMark));
            marks.reserve(marks.size() + more);
        }
        marks.push_back(mark);
    };
    PackedColor carried = CarriedIntoFirstColumn;
    for (const auto& strip : strips) {
        for (int x = 0; x < strip->count(); ++x) {
            const int column = strip->x0() + x;
            int y = 0;
            // The walk the guess made, beside the true one.
            PackedColor guessed = guessCarriedInto(column);
            strip->forEachRun(x, [&](PackedColor color, std::uint32_t length) {
                const bool marked = marksRun(color, carried, depth);
                const bool guessedMarked =
                    guessesColumn(shown.guessed, column) && marksRun(color, guessed, depth);
                if (marked != guessedMarked && y >= shown.firstHeld && color != PackedWhite)
                    keep({y, column, marked ? color : PackedWhite});
                y += int(length);
            });
            if (strip->found(x)) carried = strip->lastColor(x);
        }
    }
    std::sort(marks.begin(), marks.end(), [](const HeadMark& a, const HeadMark& b) {
        return a.y != b.y ? a.y < b.y : a.x < b.x;
    });
    return marks;
}

} // namespace edges
