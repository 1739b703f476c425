// The rule of a pixel a colour at a time, as the pass needs it beside the
// row kernel (EdgeKernels.h, the same rule for a vector of pixels): whether
// two colours differ, the step of a column head's walk, and what is carried
// into the first column. The heads' settling and their guess both walk by
// marksRun(), so that a change of the rule changes both alike.
#pragma once

#include <cstdint>

namespace edges {

// A colour as the pass keeps it: red in bits 0-7, green 8-15, blue 16-23.
using PackedColor = std::uint32_t;
inline constexpr PackedColor PackedWhite = 0xFFFFFF;

inline PackedColor packColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return PackedColor(red) | PackedColor(green) << 8 | PackedColor(blue) << 16;
}

// Whether a channel of a differs from the same channel of b by more than
// depth.
inline bool differsBy(PackedColor a, PackedColor b, int depth) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > depth || -d > depth) return true;
    }
    return false;
}

// LastEdgeColor as the walk starts: white, carried into the first column.
// The first column's head is thus known as its rows come, and is settled
// as they are decided; it never waits.
inline constexpr PackedColor CarriedIntoFirstColumn = PackedWhite;

// A colour carried that differs from every colour: no pixel of the head
// marked yet, where the guess at the heads takes the colour carried in to
// differ from the head's first pixel.
inline constexpr PackedColor NoGuess = 0xFFFFFFFF;

// What the guess at the heads takes to be carried into column x: what is
// carried into the first, as the settling starts; into the others a colour
// that differs from the head's first pixel, as where a bright sky tops the
// picture and the column before ends in the ground below.
inline PackedColor guessCarriedInto(int x) {
    return x == 0 ? CarriedIntoFirstColumn : NoGuess;
}

// Whether column x's head is guessed as the rows are decided: every
// column's while the heads are guessed, and the first column's in any
// case, since what is carried into it is known.
inline bool guessesColumn(bool guessing, int x) {
    return guessing || x == 0;
}

// One step of a head's walk: a run of color starts, and its first pixel is
// marked when it differs from the colour carried (NoGuess differs from
// every colour), which it then becomes. In a run of one colour only the
// first pixel can be marked: the next differs from the colour carried, its
// own, by nothing, and its neighbours above and below are its colour too
// (a neighbour that differed would have found the column).
inline bool marksRun(PackedColor color, PackedColor& carried, int depth) {
    if (carried != NoGuess && !differsBy(color, carried, depth)) return false;
    carried = color;
    return true;
}

} // namespace edges
