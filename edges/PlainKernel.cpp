// The plain row kernel: the rules for one pixel, written out as they read,
// for every processor. The tests are joined with | rather than ||: every
// comparison is made, and the processor has no branch to guess at.
#include "EdgeKernels.h"

#include <algorithm>
#include <cstdlib>

namespace edges::kernels {

void decideRowPlain(const RowWindow& rows, const Columns& columns, std::size_t width,
                    std::uint8_t depth, bool, std::uint8_t* out) {
    const auto differs = [depth](int a, int b) { return std::abs(a - b) > depth; };
    for (std::size_t x = 0; x < width; ++x, out += 3) {
        // Some channel differs from the same channel of a neighbour (right,
        // below, left, above), or of LastEdgeColor.
        bool byNeighbour = false;
        bool byLastEdge = false;
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t* row = rows.row[c];
            const int v = row[x];
            byNeighbour |= differs(v, row[x + 1]) | differs(v, rows.below[c][x]) |
                           differs(v, row[x - 1]) | differs(v, rows.up[c][x]);
            byLastEdge |= differs(v, columns.last[c][x]);
        }
        const bool wasFound = columns.found[x] != 0;
        const bool marked = byNeighbour | (wasFound & byLastEdge);
        const bool found = wasFound | byNeighbour;
        columns.found[x] = found ? 0xFF : 0;
        // Above a column's first pixel marked through a neighbour the pixel
        // keeps its colour until the pass settles it.
        const bool keep = marked | !found;
        for (int c = 0; c < 3; ++c) {
            const std::uint8_t v = rows.row[c][x];
            out[c] = keep ? v : 0xFF;
            columns.last[c][x] = marked ? v : columns.last[c][x];
        }
    }
}

void splitRowPlain(const std::uint8_t* pixels, std::size_t width, std::uint8_t* const planes[3]) {
    for (std::size_t x = 0; x < width; ++x, pixels += 3) {
        planes[0][x] = pixels[0];
        planes[1][x] = pixels[1];
        planes[2][x] = pixels[2];
    }
}

} // namespace edges::kernels
