#include "LayerResult.h"

#include "Error.h"

#include <algorithm>
#include <new>

void LayerResult::start(const RowFormat& format) {
    width_ = format.width;
    height_ = format.height;
    try {
        pixels_.resize(std::size_t(memoryFor(format)));
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

std::uint64_t LayerResult::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    return std::uint64_t(format.width) * std::uint64_t(format.height) * std::uint64_t(colours_);
}

std::uint8_t* LayerResult::placeOfRow(int y) {
    if (colours_ != 3) return nullptr;
    return pixels_.data() + std::size_t(y) * std::size_t(width_) * 3;
}

void LayerResult::putRows(int y, int count, const std::uint8_t* const* rows) {
    const std::size_t rowBytes = std::size_t(width_) * std::size_t(colours_);
    for (int i = 0; i < count; ++i) {
        std::uint8_t* out = pixels_.data() + std::size_t(y + i) * rowBytes;
        const std::uint8_t* in = rows[i];
        if (colours_ == 3) {
            if (in != out) std::copy(in, in + rowBytes, out);
            continue;
        }
        for (int x = 0; x < width_; ++x)
            out[x] = in[std::size_t(x) * 3];
    }
}

void LayerResult::writeRow(int y, int x, int count, const LayerLayout& into, Background background,
                           std::uint8_t* out) const {
    const std::uint8_t* in =
        pixels_.data() + (std::size_t(y) * std::size_t(width_) + std::size_t(x)) * colours_;
    if (!into.alpha) {
        // White stays white: the pixels are the result's own.
        std::copy(in, in + std::size_t(count) * colours_, out);
        return;
    }
    const std::size_t step = into.bytesPerPixel();
    const std::uint8_t whiteAlpha = background == Background::White ? 255 : 0;
    for (int i = 0; i < count; ++i, in += colours_, out += step) {
        bool white = true;
        for (int c = 0; c < colours_; ++c) {
            out[c] = in[c];
            white = white && in[c] == 255;
        }
        if (into.alpha) out[colours_] = white ? whiteAlpha : 255;
    }
}
