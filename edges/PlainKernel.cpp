// The plain row kernel: the rules for one pixel, written out as they read,
// for every processor. The tests are joined with | rather than ||: every
// comparison is made, and the processor has no branch to guess at.
#include "EdgeKernels.h"

#include <cstdlib>

namespace edges::kernels {
namespace {

template <bool AllFound>
void decideRow(const PixelWindow& rows, const Columns& columns, std::size_t width,
               std::uint8_t depth, std::uint8_t* out) {
    const auto differs = [depth](int a, int b) { return std::abs(a - b) > depth; };
    for (std::size_t x = 0; x < width; ++x) {
        const std::uint8_t* pixel = rows.row + 3 * x;
        const std::uint8_t* neighbours[4] = {pixel + 3, rows.below + 3 * x, pixel - 3,
                                             rows.up + 3 * x};
        // Some channel differs from the same channel of a neighbour (right,
        // below, left, above), or of LastEdgeColor.
        bool byNeighbour = false;
        bool byLastEdge = false;
        for (int c = 0; c < 3; ++c) {
            for (const std::uint8_t* neighbour : neighbours)
                byNeighbour |= differs(pixel[c], neighbour[c]);
            byLastEdge |= differs(pixel[c], columns.last[c][x]);
        }
        bool marked = byNeighbour | byLastEdge;
        bool keep = marked;
        if constexpr (!AllFound) {
            // LastEdgeColor counts only below a column's first pixel marked
            // through a neighbour; above it the pixel keeps its colour until
            // the pass settles it.
            const bool wasFound = columns.found[x] != 0;
            const bool found = wasFound | byNeighbour;
            columns.found[x] = found ? 0xFF : 0;
            marked = byNeighbour | (wasFound & byLastEdge);
            keep = marked | !found;
        }
        for (int c = 0; c < 3; ++c) {
            out[3 * x + c] = keep ? pixel[c] : 0xFF;
            if (marked) columns.last[c][x] = pixel[c];
        }
    }
}

} // namespace

void decideRowPlain(const PixelWindow& rows, const Columns& columns, std::size_t width,
                    std::uint8_t depth, bool allFound, std::uint8_t* out) {
    if (allFound)
        decideRow<true>(rows, columns, width, depth, out);
    else
        decideRow<false>(rows, columns, width, depth, out);
}

} // namespace edges::kernels
