// A colour as the pictures hand it out: 0x00BBGGRR, red in the low byte.
// Reading outside a picture yields OutsideColor, which splits into 255 on
// each channel, so the outside of a picture counts as white.
#pragma once

#include <cstdint>

using ColorValue = std::uint32_t;

inline constexpr ColorValue OutsideColor = 0xFFFFFFFFu;
inline constexpr ColorValue White = 0x00FFFFFFu;

constexpr int redOf(ColorValue c) {
    return int(c & 0xFF);
}
constexpr int greenOf(ColorValue c) {
    return int((c >> 8) & 0xFF);
}
constexpr int blueOf(ColorValue c) {
    return int((c >> 16) & 0xFF);
}
constexpr ColorValue colorValue(int r, int g, int b) {
    return ColorValue(r & 0xFF) | ColorValue(g & 0xFF) << 8 | ColorValue(b & 0xFF) << 16;
}

// A channel c of opacity a laid over white, rounded:
// c a / 255 + 255 (255 - a) / 255. How pixels with an alpha channel become
// the colours the edge pass takes, white being what lies outside a picture.
constexpr std::uint8_t overWhite(unsigned c, unsigned a) {
    return std::uint8_t((c * a + 255 * (255 - a) + 127) / 255);
}
