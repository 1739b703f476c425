// Pixels with an alpha channel laid over white, the colour the edge pass
// gives to everything outside a picture: how the readers of formats with
// transparency (PNG, WebP) turn them into Rgb24 rows.
#pragma once

#include <cstdint>

// out gets width RGB pixels, each RGBA pixel of in over white
// (overWhite, ColorValue.h).
void compositeOnWhite(const std::uint8_t* in, std::uint8_t* out, int width);
