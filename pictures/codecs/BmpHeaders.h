// The headers of a Windows bitmap file as the reader takes them.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

class InputCursor;

namespace bmp_headers {

inline constexpr std::uint32_t BiRgb = 0;
inline constexpr std::uint32_t BiRle8 = 1;
inline constexpr std::uint32_t BiRle4 = 2;
inline constexpr std::uint32_t BiBitfields = 3;

inline constexpr std::uint32_t CoreHeaderBytes = 12;
inline constexpr std::uint32_t InfoHeaderBytes = 40;
inline constexpr std::uint32_t InfoHeaderWithMasksBytes = 52; // V2 and later carry the masks inside

struct BmpHeader {
    std::uint32_t pixelOffset = 0; // from the start of the file
    bool core = false;
    int width = 0;
    int height = 0; // always positive; topDown holds the sign
    bool topDown = false;
    int bitsPerPixel = 0;
    std::uint32_t compression = BiRgb;
    std::uint32_t colorsUsed = 0;
    std::array<std::uint32_t, 3> masks{}; // red, green, blue
};

// Reads the file and information headers and the masks, from the "BM" on,
// and checks them. Throws Error: "Bitmap image is not valid", "Stream read
// error".
BmpHeader readHeaders(InputCursor& in);

} // namespace bmp_headers
