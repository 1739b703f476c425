// The row kernel of the edge pass: what a pixel is, decided for a whole row
// at once. EdgePass.cpp holds the rows and the state between them; the
// kernel only decides the pixels of one row from the rows around it.
//
// Each row is held split into planes (one for red, one for green, one for
// blue), with white before its first pixel and after its last, so that the
// outside of the picture reads as white without a test and a vector of
// pixels takes its left and right neighbours from plain loads. The result
// row goes out as 3-byte pixels.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace edges::kernels {

// Columns a kernel decides at once at most: planes and state are padded to
// a multiple of this, and their first pixel lies on a multiple of it.
inline constexpr std::size_t BlockPixels = 64;
// White bytes before the first pixel of a plane row.
inline constexpr std::size_t PlaneMargin = BlockPixels;

// The kernel's rows.
struct PlaneWindow {
    // Red, green and blue planes of the row above, the row itself and the
    // row below; white rows above and below the picture.
    const std::uint8_t* up[3];
    const std::uint8_t* row[3];
    const std::uint8_t* below[3];
    // The 3-byte pixels of the row to be split next, when known: the kernel
    // has them fetched into the cache while it works.
    const std::uint8_t* nextPixels = nullptr;
};

// What the pass carries from row to row, per column.
struct Columns {
    // LastEdgeColor of each column, per channel: the last pixel of the
    // column marked so far.
    std::uint8_t* last[3];
    // 0xFF once the column has a pixel marked through a neighbour: from
    // there down, the column no longer depends on the one before it.
    std::uint8_t* found;
};

// Decides the width pixels of a row. A pixel is marked when one of its
// channels differs by more than depth from the same channel of a neighbour,
// or, in a found column, of LastEdgeColor. Marked pixels keep their colour
// and become the column's LastEdgeColor; every other pixel turns white,
// among them those of a column not found yet (above its first pixel marked
// through a neighbour), which the pass settles once it knows the colour
// carried into the column. out gets 3 x width bytes.
//
// allFound tells that every column is found; the kernel may then leave
// found alone.
void decideRow(const PlaneWindow& rows, const Columns& columns, std::size_t width,
               std::uint8_t depth, bool allFound, std::uint8_t* out);

// The columns' heads as they stand while the rows come: the colour of each
// column's last run of head pixels, one plane per channel, and 0xFF once a
// column's head has ended (it was found). Padded like the state.
struct HeadPlanes {
    const std::uint8_t* color[3];
    const std::uint8_t* ended;
};

// The columns whose heads change in a row, once the row is decided: those
// found in it (found, and their head not ended yet), and those still in
// their head whose pixel is not the colour of their last run. Their indices
// go to changed, in order; gives how many. notWhite tells whether a pixel
// of the row still in a head is not white.
std::size_t findHeadChanges(const std::uint8_t* const row[3], const std::uint8_t* found,
                            const HeadPlanes& heads, std::size_t width, std::uint32_t* changed,
                            bool& notWhite);

// The first of the width 3-byte pixels from x on that is not white; width
// when there is none.
std::size_t nextNotWhite(const std::uint8_t* pixels, std::size_t x, std::size_t width);

// Splits width 3-byte pixels into the three planes.
void splitRow(const std::uint8_t* pixels, std::size_t width, std::uint8_t* const planes[3]);

// The kernel's instruction sets.
struct VectorTarget {
    std::int64_t id;
    // Highway's name for it: "AVX3", "AVX2", "SSE4", "SSSE3", "EMU128", ...
    const char* name;
};
// Those compiled in that this machine runs, best first.
std::vector<VectorTarget> vectorTargets();
// The target the kernel runs on now.
const char* chosenVectorTarget();
// From now on the kernel runs on target alone (an id from vectorTargets());
// 0 lets it choose the best again. For tests and benchmarks.
void runVectorKernelOn(std::int64_t target);

} // namespace edges::kernels
