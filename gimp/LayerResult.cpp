#include "LayerResult.h"

#include <algorithm>
#include <cstdint>
#include <thread>

void LayerResult::start(const RowFormat& format) {
    width_ = format.width;
    height_ = format.height;
    pixels_.resize(std::size_t(memoryFor(format)));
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

void LayerResult::writeView(const std::vector<Span>& columns, const std::vector<Span>& rows,
                            const LayerLayout& into, Background background, std::uint8_t* out,
                            std::size_t rowStride, int threads) const {
    const std::size_t step = into.bytesPerPixel();
    const unsigned whiteAlpha = background == Background::White ? 255 : 0;
    const std::size_t rowBytes = std::size_t(width_) * std::size_t(colours_);
    // View rows [first, last): per view pixel, the sums of each colour
    // weighted by its opacity and of the opacity (without alpha, every
    // weight is 1).
    const auto viewRowsOf = [&]<int colours>(std::size_t first, std::size_t last) {
        std::vector<std::uint64_t> sums(columns.size() * 4);
        for (std::size_t j = first; j < last; ++j) {
            std::fill(sums.begin(), sums.end(), 0);
            for (int y = rows[j].begin; y < rows[j].end; ++y) {
                const std::uint8_t* line = pixels_.data() + std::size_t(y) * rowBytes;
                for (std::size_t i = 0; i < columns.size(); ++i) {
                    std::uint64_t* sum = sums.data() + i * 4;
                    const std::uint8_t* p = line + std::size_t(columns[i].begin) * colours;
                    std::uint64_t s[4] = {};
                    for (int x = columns[i].begin; x < columns[i].end; ++x, p += colours) {
                        bool white = true;
                        for (int c = 0; c < colours; ++c)
                            white = white && p[c] == 255;
                        const unsigned weight = !into.alpha ? 1 : white ? whiteAlpha : 255;
                        for (int c = 0; c < colours; ++c)
                            s[c] += unsigned(p[c]) * weight;
                        s[3] += weight;
                    }
                    for (int c = 0; c < 4; ++c)
                        sum[c] += s[c];
                }
            }
            std::uint8_t* view = out + j * rowStride;
            for (std::size_t i = 0; i < columns.size(); ++i, view += step) {
                const std::uint64_t* sum = sums.data() + i * 4;
                const std::uint64_t count = std::uint64_t(columns[i].end - columns[i].begin) *
                                            std::uint64_t(rows[j].end - rows[j].begin);
                for (int c = 0; c < colours_; ++c)
                    view[c] = sum[3] == 0 ? 255 : std::uint8_t((sum[c] + sum[3] / 2) / sum[3]);
                if (into.alpha) view[colours_] = std::uint8_t((sum[3] + count / 2) / count);
            }
        }
    };
    const auto viewRows = [&](std::size_t first, std::size_t last) {
        if (colours_ == 3)
            viewRowsOf.operator()<3>(first, last);
        else
            viewRowsOf.operator()<1>(first, last);
    };
    const std::size_t parts = std::clamp<std::size_t>(std::size_t(std::max(threads, 1)), 1,
                                                      std::max<std::size_t>(rows.size(), 1));
    std::vector<std::thread> workers;
    for (std::size_t k = 1; k < parts; ++k)
        workers.emplace_back(viewRows, rows.size() * k / parts, rows.size() * (k + 1) / parts);
    viewRows(0, rows.size() / parts);
    for (std::thread& worker : workers)
        worker.join();
}
