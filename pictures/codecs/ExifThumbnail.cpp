#include "ExifThumbnail.h"

#include "ByteSink.h"
#include "JpegWriter.h"
#include "Rows.h"

#include <algorithm>

namespace {

// The largest class taken: a block may claim any size for its thumbnail.
constexpr int MaxClassSide = 640;
// The least number of pixels across (and down) a thumbnail pixel's box
// that it averages.
constexpr int SamplesAcross = 4;

int classSide(int side) {
    return std::clamp(side, 1, MaxClassSide);
}

} // namespace

ExifThumbnail::ExifThumbnail(int width, int height, int classWidth, int classHeight)
    : pictureWidth_(std::max(width, 1)), pictureHeight_(std::max(height, 1)) {
    const std::uint64_t w = std::uint64_t(pictureWidth_), h = std::uint64_t(pictureHeight_);
    const std::uint64_t cw = std::uint64_t(classSide(classWidth));
    const std::uint64_t ch = std::uint64_t(classSide(classHeight));
    // Wider than the class: as wide as it, else as high.
    if (w * ch >= h * cw) {
        width_ = int(cw);
        height_ = int(std::max<std::uint64_t>(1, (cw * h + w / 2) / w));
    } else {
        height_ = int(ch);
        width_ = int(std::max<std::uint64_t>(1, (ch * w + h / 2) / h));
    }
    width_ = std::min(width_, pictureWidth_);
    height_ = std::min(height_, pictureHeight_);
    // Each thumbnail pixel averages a grid of at least 4 x 4 of its box's
    // pixels, not all of them: a thumbnail shows no finer detail, and the
    // rows pass at a cost of a few per cent of the pass's.
    columnStep_ = std::max(1, pictureWidth_ / (width_ * SamplesAcross));
    rowStep_ = std::max(1, pictureHeight_ / (height_ * SamplesAcross));
    for (int x = 0; x < pictureWidth_; x += columnStep_)
        columnOf_.push_back(
            std::uint32_t(std::uint64_t(x) * std::uint64_t(width_) / std::uint64_t(pictureWidth_)));
    sums_.assign(std::size_t(width_) * std::size_t(height_) * 3, 0);
}

std::uint64_t ExifThumbnail::memoryFor(int classWidth, int classHeight) {
    // The sums, the rows made of them and the JPEG writer's own; the
    // column numbers, 4 bytes a column, are the writer's to count.
    return std::uint64_t(classSide(classWidth)) * std::uint64_t(classSide(classHeight)) * 24 +
           (std::uint64_t(1) << 20);
}

void ExifThumbnail::take(int y, int count, const std::uint8_t* const* rows) {
    const std::size_t step = std::size_t(columnStep_) * 3;
    for (int i = (rowStep_ - y % rowStep_) % rowStep_; i < count; i += rowStep_) {
        const std::uint64_t row =
            std::uint64_t(y + i) * std::uint64_t(height_) / std::uint64_t(pictureHeight_);
        std::uint32_t* sums = sums_.data() + row * std::uint64_t(width_) * 3;
        const std::uint8_t* p = rows[i];
        for (const std::uint32_t column : columnOf_) {
            std::uint32_t* s = sums + column * 3;
            s[0] += p[0];
            s[1] += p[1];
            s[2] += p[2];
            p += step;
        }
    }
}

std::vector<std::uint8_t> ExifThumbnail::jpeg(std::size_t most) const {
    // Each thumbnail pixel's box: its columns and rows of the picture.
    std::vector<std::uint32_t> across(std::size_t(width_), 0), down(std::size_t(height_), 0);
    for (const std::uint32_t column : columnOf_)
        ++across[column];
    for (int y = 0; y < pictureHeight_; y += rowStep_)
        ++down[std::size_t(std::uint64_t(y) * std::uint64_t(height_) /
                           std::uint64_t(pictureHeight_))];
    RowBand band(std::size_t(width_) * 3, height_);
    for (int ty = 0; ty < height_; ++ty)
        for (int tx = 0; tx < width_; ++tx) {
            const std::uint64_t n = std::uint64_t(across[std::size_t(tx)]) * down[std::size_t(ty)];
            for (int c = 0; c < 3; ++c) {
                const std::uint64_t sum =
                    sums_[(std::size_t(ty) * std::size_t(width_) + std::size_t(tx)) * 3 +
                          std::size_t(c)];
                band.row(ty)[tx * 3 + c] = std::uint8_t(n == 0 ? 255 : (sum + n / 2) / n);
            }
        }
    for (const int quality : {90, 75, 60, 40}) {
        MemorySink sink;
        JpegOptions options;
        options.quality = quality;
        JpegWriter writer(sink, options);
        writer.start(RowFormat{width_, height_, 24, RowLayout::Rgb24, {}, nullptr});
        writer.putRows(0, height_, band.rows());
        writer.finish();
        if (std::size_t(sink.bytes().size()) <= most)
            return {sink.bytes().begin(), sink.bytes().end()};
    }
    return {};
}
