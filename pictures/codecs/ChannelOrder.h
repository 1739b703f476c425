// Windows bitmaps hold their 3-byte pixels as blue, green, red; rows carry
// them as red, green, blue. Turning one into the other is half the work of
// reading or writing a plain bitmap, so it is done a vector at a time.
#pragma once

#include <cstddef>
#include <cstdint>

// out gets the pixels of in with the first and third byte of each swapped;
// in and out must not overlap.
void swapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels);
