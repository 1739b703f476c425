// The thumbnail a JPEG writer puts in the EXIF block in place of the
// camera's, which showed the photo as it was: the rows as they pass,
// averaged over boxes (a grid of each box's pixels) into a small picture of
// the camera's size class, and made a baseline JPEG once the last row is
// in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ExifThumbnail {
public:
    // For a picture of width x height, as large as fits in classWidth x
    // classHeight (640 x 640 at most) with the picture's shape, and no
    // larger than the picture.
    ExifThumbnail(int width, int height, int classWidth, int classHeight);

    int width() const { return width_; }
    int height() const { return height_; }
    // Rgb24 rows [y, y + count) of the picture.
    void take(int y, int count, const std::uint8_t* const* rows);
    // The thumbnail as a JPEG of at most `most` bytes, the quality lowered
    // until it fits; empty when none does.
    std::vector<std::uint8_t> jpeg(std::size_t most) const;
    // The memory one takes.
    static std::uint64_t memoryFor(int classWidth, int classHeight);

private:
    int pictureWidth_, pictureHeight_;
    int width_ = 1, height_ = 1;
    // The picture's columns and rows taken, every columnStep_-th and
    // rowStep_-th from the first, and the thumbnail's column of each.
    int columnStep_ = 1, rowStep_ = 1;
    std::vector<std::uint32_t> columnOf_;
    // Each thumbnail pixel's sums of red, green and blue.
    std::vector<std::uint32_t> sums_;
};
