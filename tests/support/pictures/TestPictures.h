// Pictures made in memory for the tests and benchmarks: photo-like scenes,
// noise, gradients, near-white and uniform fields, colour patterns, in every
// pixel format a picture can have. Everything is deterministic: the same
// arguments give the same pixels on every run.
#pragma once

#include "Picture.h"

#include <QImage>
#include <QList>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

namespace test_pictures {

using Rgb = std::array<int, 3>;
using ColourAt = std::function<Rgb(int x, int y)>;

// A small, stable hash of a position: the same noise on every platform.
inline std::uint32_t hashAt(int x, int y, std::uint32_t seed) {
    std::uint32_t h = std::uint32_t(x) * 0x9E3779B1u ^ std::uint32_t(y) * 0x85EBCA77u ^ seed;
    h ^= h >> 15;
    h *= 0x2C1B3C6Du;
    h ^= h >> 12;
    h *= 0x297A2D39u;
    h ^= h >> 15;
    return h;
}

inline int clampChannel(int v) {
    return std::clamp(v, 0, 255);
}

// A landscape: sky gradient with a sun, hills, a ground gradient with grass
// texture, a few hard-edged objects, and a little sensor noise everywhere.
inline Rgb photoLikeAt(int x, int y, int width, int height) {
    const double u = width > 1 ? double(x) / (width - 1) : 0.0;
    const double v = height > 1 ? double(y) / (height - 1) : 0.0;
    const double minSide = std::max(1, std::min(width, height));
    const int noise = int(hashAt(x, y, 7) % 7) - 3;
    const double horizon = 0.45 + 0.06 * std::sin(u * 9.0) + 0.03 * std::sin(u * 23.0 + 1.0);

    Rgb c;
    if (v < horizon) {
        const double t = v / horizon;
        c = {int(40 + 160 * t), int(90 + 130 * t), int(170 + 70 * t)};
        const double dx = (x - 0.75 * width) / minSide, dy = (y - 0.18 * height) / minSide;
        const double d = std::sqrt(dx * dx + dy * dy);
        if (d < 0.07) {
            c = {255, 232, 120};
        } else if (d < 0.2) {
            const double glow = (0.2 - d) / 0.13;
            c = {int(c[0] + (255 - c[0]) * glow * 0.6), int(c[1] + (240 - c[1]) * glow * 0.5),
                 int(c[2] * (1 - 0.3 * glow))};
        }
    } else {
        const double t = (v - horizon) / (1 - horizon + 1e-9);
        c = {int(60 + 50 * t), int(125 - 35 * t), int(40 + 10 * t)};
        const int grass = int(hashAt(x / 2, y, 11) % 41) - 20;
        c = {c[0] + grass / 2, c[1] + grass, c[2] + grass / 3};
    }
    // Hard-edged objects: a wall, a roof, a dark tree crown, a pond.
    if (u > 0.15 && u < 0.35 && v > 0.5 && v < 0.75) c = {200, 180, 150};
    if (u > 0.18 && u < 0.24 && v > 0.62 && v < 0.75) c = {90, 50, 30};
    if (std::abs(u - 0.25) * 2 + (0.5 - v) * 4 < 0.2 && v <= 0.5) c = {150, 40, 35};
    {
        const double dx = (u - 0.55) * width / minSide, dy = (v - 0.5) * height / minSide;
        if (dx * dx + dy * dy < 0.012)
            c = {30 + int(hashAt(x, y, 3) % 30), 80 + int(hashAt(x, y, 5) % 40), 30};
    }
    {
        const double dx = (u - 0.7) * 1.6, dy = (v - 0.85) * 4.0;
        if (dx * dx + dy * dy < 0.04) c = {70, 110 + int(40 * u), 160};
    }
    return {clampChannel(c[0] + noise), clampChannel(c[1] + noise), clampChannel(c[2] + noise)};
}

inline Rgb noisyAt(int x, int y) {
    const std::uint32_t h = hashAt(x, y, 1234);
    return {int(h & 0xFF), int((h >> 8) & 0xFF), int((h >> 16) & 0xFF)};
}

inline Rgb gradientAt(int x, int y, int width, int height) {
    return {width > 1 ? x * 255 / (width - 1) : 0, height > 1 ? y * 255 / (height - 1) : 0,
            (x * 3 + y * 2) % 256};
}

inline Rgb nearWhiteAt(int x, int y) {
    const std::uint32_t h = hashAt(x, y, 99);
    return {200 + int(h % 56), 215 + int((h >> 8) % 41), 240 + int((h >> 16) % 16)};
}

// White at the border, sinking smoothly towards the middle: no pixel differs
// much from its neighbours, so at most depths no column is ever marked
// through a neighbour, yet the chain down each column marks the steps.
inline Rgb bowlAt(int x, int y, int width, int height) {
    const double pi = 3.14159265358979;
    const double s = std::sin(pi * (width > 1 ? double(x) / (width - 1) : 0.5)) *
                     std::sin(pi * (height > 1 ? double(y) / (height - 1) : 0.5));
    return {255 - int(120 * s), 255 - int(90 * s), 255 - int(60 * s)};
}

// The palette an indexed picture of bitsPerPixel uses. The 8-bit palette has
// fewer entries than indices on purpose, so some indices point past its end
// (they read as black).
inline QList<QRgb> testPalette(int bitsPerPixel) {
    QList<QRgb> table;
    if (bitsPerPixel == 1) {
        table = {qRgb(20, 30, 90), qRgb(250, 245, 230)};
    } else if (bitsPerPixel == 4) {
        for (int i = 0; i < 16; ++i)
            table.append(qRgb((i * 53) % 256, (i * 97 + 40) % 256, 255 - i * 15));
    } else {
        for (int r = 0; r < 6; ++r)
            for (int g = 0; g < 7; ++g)
                for (int b = 0; b < 6; ++b)
                    table.append(qRgb(r * 51, g * 42, b * 51));
    }
    return table;
}

inline int nearestIn(const QList<QRgb>& table, const Rgb& c) {
    int best = 0, bestDistance = std::numeric_limits<int>::max();
    for (int i = 0; i < table.size(); ++i) {
        const int dr = qRed(table[i]) - c[0], dg = qGreen(table[i]) - c[1],
                  db = qBlue(table[i]) - c[2];
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    return best;
}

// How an indexed picture (1, 4 or 8 bits) takes the colours it is given.
enum class Indices {
    // The depth's fixed palette (testPalette), each colour its nearest entry.
    Nearest,
    // A palette of exactly the colours given, in the order first given,
    // padded with black to every index the depth has: the picture holds
    // them unchanged. There must be no more of them than indices.
    Exact,
    // The depth's fixed palette, each pixel a hash-chosen index over every
    // index the depth has, past the palette's end too.
    Scattered,
};

// A picture of bitsPerPixel (1, 4, 8, 16, 24 or 32) holding the colours
// colourAt gives, as near as the format can; an indexed one takes them as
// indices says.
inline Picture makePicture(int width, int height, int bitsPerPixel, const ColourAt& colourAt,
                           Indices indices = Indices::Nearest) {
    if (width <= 0 || height <= 0) return Picture(width, height, bitsPerPixel);
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8: {
        QImage image(width, height, QImage::Format_Indexed8);
        QList<QRgb> table = indices == Indices::Exact ? QList<QRgb>() : testPalette(bitsPerPixel);
        const int count = 1 << bitsPerPixel;
        for (int y = 0; y < height; ++y) {
            uchar* line = image.scanLine(y);
            for (int x = 0; x < width; ++x) {
                switch (indices) {
                case Indices::Nearest:
                    line[x] = uchar(nearestIn(table, colourAt(x, y)));
                    break;
                case Indices::Scattered:
                    line[x] = uchar(hashAt(x, y, 42) % unsigned(count));
                    break;
                case Indices::Exact: {
                    const Rgb c = colourAt(x, y);
                    const QRgb rgb = qRgb(c[0], c[1], c[2]);
                    qsizetype index = table.indexOf(rgb);
                    if (index < 0) {
                        index = table.size();
                        table.append(rgb);
                    }
                    line[x] = uchar(index);
                    break;
                }
                }
            }
        }
        if (indices == Indices::Exact)
            while (table.size() < count)
                table.append(qRgb(0, 0, 0));
        image.setColorTable(table);
        return Picture(image, bitsPerPixel);
    }
    case 16:
    case 32: {
        Picture picture(width, height, bitsPerPixel);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const Rgb c = colourAt(x, y);
                picture.setPixel(x, y, colorValue(c[0], c[1], c[2]));
            }
        return picture;
    }
    default: {
        Picture picture(width, height, 24);
        for (int y = 0; y < height; ++y) {
            uchar* line = picture.row(y);
            for (int x = 0; x < width; ++x) {
                const Rgb c = colourAt(x, y);
                line[3 * x] = uchar(c[0]);
                line[3 * x + 1] = uchar(c[1]);
                line[3 * x + 2] = uchar(c[2]);
            }
        }
        return picture;
    }
    }
}

// The same for colours given as colour values.
inline Picture makePicture(int width, int height, int bitsPerPixel,
                           const std::function<ColorValue(int x, int y)>& colorAt,
                           Indices indices = Indices::Nearest) {
    return makePicture(
        width, height, bitsPerPixel,
        [&](int x, int y) {
            const ColorValue c = colorAt(x, y);
            return Rgb{redOf(c), greenOf(c), blueOf(c)};
        },
        indices);
}

// A colour per position that differs in every channel, so swapped channels,
// flipped rows or a shifted column show.
inline ColorValue patternColor(int x, int y) {
    return colorValue(x * 37 + y * 11 + 5, x * 7 + y * 53 + 100, x * 91 + y * 3 + 200);
}

// A few colours only, for pictures that must fit a 1-bit or 4-bit palette.
inline ColorValue twoColors(int x, int y) {
    return (x + 2 * y) % 3 == 0 ? colorValue(250, 20, 0) : colorValue(0, 90, 240);
}

inline Picture photoLike(int width, int height, int bitsPerPixel = 24) {
    return makePicture(width, height, bitsPerPixel,
                       [=](int x, int y) { return photoLikeAt(x, y, width, height); });
}

inline Picture uniform(int width, int height, Rgb colour, int bitsPerPixel = 24) {
    return makePicture(width, height, bitsPerPixel, [=](int, int) { return colour; });
}

} // namespace test_pictures
