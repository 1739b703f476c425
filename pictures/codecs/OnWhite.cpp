/*
 * Blends each colour channel with white by the pixel's alpha, dropping the alpha.
 */
#include "OnWhite.h"

#include "ColorValue.h"

void compositeOnWhite(const std::uint8_t* in, std::uint8_t* out, int width) {
    for (int x = 0; x < width; ++x, in += 4, out += 3) {
        for (int c = 0; c < 3; ++c)
            out[c] = overWhite(in[c], in[3]);
    }
}
