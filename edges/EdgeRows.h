// The edge pass over rows of pixels, for the picture form of the pass.
#pragma once

#include "EdgePass.h"

namespace edges::detail {

// Rows of a source held in another pixel format, as 3-byte pixels R, G, B.
class ConvertedRows {
public:
    virtual ~ConvertedRows() = default;
    // Row y into out, 3 x width bytes.
    virtual void copyRow(int y, unsigned char* out) const = 0;
    virtual void copyPixel(int x, int y, unsigned char* out) const = 0;
};

// The pass over such a source; source gives only its width and height.
void findEdges(const PixelRows& source, const ConvertedRows& converted, ResultRows& result,
               int depth, RowKernel kernel);

} // namespace edges::detail
