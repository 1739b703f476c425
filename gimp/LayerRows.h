// A GIMP layer's pixels, read as 8-bit non-linear values, as rows for the
// edge pass: grey as red = green = blue, and every pixel with alpha laid
// over white first, as the PNG reader lays a picture's transparency.
#pragma once

#include "ColorValue.h"
#include "Rows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

// How a layer's 8-bit pixels lie in memory, row after row without gaps:
// 1 (Y') or 3 (R'G'B') colour channels, then alpha where the layer has one.
struct LayerLayout {
    int width = 0;
    int height = 0;
    int colours = 3;
    bool alpha = false;

    std::size_t bytesPerPixel() const { return std::size_t(colours) + (alpha ? 1 : 0); }
    std::size_t rowBytes() const { return std::size_t(width) * bytesPerPixel(); }
    std::uint64_t bytes() const { return std::uint64_t(rowBytes()) * std::uint64_t(height); }
};

// Hands the layer's rows to sink as Rgb24, top first, in bands. Where the
// pixels are still coming in, waitForRows(n) is called before a band is
// taken and returns once rows [0, n) are there.
void sendLayerRows(const LayerLayout& layout, const std::uint8_t* pixels, RowSink& sink,
                   const std::function<void(int)>& waitForRows = {});

// `bytes` bytes of zeros, cleared by up to `threads` threads side by side:
// memory's first touch is most of the time a layer's pixels take to clear
// (24 MP: 34 ms on one thread, 7 ms on eight).
std::unique_ptr<std::uint8_t[]> clearedBytes(std::size_t bytes, int threads);

// What sendLayerRows() takes beyond the pixels: one band of Rgb24 rows.
std::uint64_t layerRowsMemory(const LayerLayout& layout);
