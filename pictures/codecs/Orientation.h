// A photo's EXIF orientation (1 to 8): how its stored rows turn to show it
// upright, and the stage that turns them, for findedges --autorotate.
//
// The orientation says where the stored picture's first row and first
// column lie when it is shown: 1 top and left (upright), 2 top and right
// (mirrored), 3 bottom and right (half a turn), 4 bottom and left (flipped),
// 5 left and top, 6 right and top (a quarter turn clockwise to show), 7
// right and bottom, 8 left and bottom (a quarter turn anticlockwise).
#pragma once

#include "Rows.h"

#include <cstdint>
#include <vector>

namespace exif {

// The orientation a block gives; 1 where it gives none, or one outside 1
// to 8.
int orientationOf(const std::vector<std::uint8_t>& block);

// The block with its orientation set to 1 and every other byte as it was
// (the maker note's offsets among them); as it was where it has no
// orientation.
std::vector<std::uint8_t> uprightBlock(std::vector<std::uint8_t> block);

} // namespace exif

// Hands rows on turned upright by the EXIF orientation of the format it is
// given, with the orientation then set to 1 (and the resolution's across
// and down swapped for a quarter turn). Upright and mirrored pictures
// stream a row at a time; any other turn needs the whole picture, which is
// held from the first row to the last and counted in memoryFor(). Rows of
// either layout, a palette's indices as well as Rgb24.
class UprightRows : public RowSink {
public:
    explicit UprightRows(RowSink& next) : next_(next) {}

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;
    void warn(const Error& warning) override { next_.warn(warning); }
    // An upright picture's rows go on as they are, into next's places.
    std::uint8_t* placeOfRow(int y) override {
        return orientation_ == 1 ? next_.placeOfRow(y) : nullptr;
    }
    // Held rows are held again as they come again.
    bool canStartOver() const override { return next_.canStartOver(); }
    void startOver() override { next_.startOver(); }

private:
    // The format handed on for a picture of this format and orientation.
    static RowFormat uprightFormat(const RowFormat& format, int orientation);
    void handOnHeld();

    RowSink& next_;
    int orientation_ = 1;
    RowFormat in_;
    RowFormat out_;
    std::vector<std::uint8_t> held_;
    RowBand band_;
};
