// Turning a picture upright by its EXIF orientation: each of the eight
// against a reference made from the orientation's own words (the sides the
// stored first row and first column lie on), for both layouts of rows and
// rows given in bands of any size; the orientation handed on is 1, every
// other byte of the block as it was; only the turns that need the whole
// picture count it.
#include "Orientation.h"

#include "EncodedFiles.h"
#include "ExifBlock.h"
#include "FileBytes.h"

#include <gtest/gtest.h>

namespace {

enum class Side { Top, Bottom, Left, Right };

// Where the stored first row and first column lie when shown, for each
// orientation.
struct Sides {
    Side row, column;
};
const Sides OrientationSides[9] = {{},
                                   {Side::Top, Side::Left},
                                   {Side::Top, Side::Right},
                                   {Side::Bottom, Side::Right},
                                   {Side::Bottom, Side::Left},
                                   {Side::Left, Side::Top},
                                   {Side::Right, Side::Top},
                                   {Side::Right, Side::Bottom},
                                   {Side::Left, Side::Bottom}};

// Keeps what it is handed.
class KeptRows : public RowSink {
public:
    void start(const RowFormat& f) override { format = f; }
    void putRows(int y, int count, const std::uint8_t* const* given) override {
        ASSERT_EQ(y, int(rows.size()));
        for (int i = 0; i < count; ++i)
            rows.emplace_back(given[i], given[i] + format.rowBytes());
    }
    void finish() override { finished = true; }
    std::uint64_t memoryFor(const RowFormat&) const override { return 1000; }

    RowFormat format;
    std::vector<std::vector<std::uint8_t>> rows;
    bool finished = false;
};

// A pixel's bytes that tell where it is in the upright picture.
std::vector<std::uint8_t> mark(int x, int y, std::size_t pixel) {
    std::vector<std::uint8_t> m{std::uint8_t(x), std::uint8_t(y), std::uint8_t(x * 7 + y * 3)};
    m.resize(pixel);
    return m;
}

// The stored picture of an upright one of uw x uh pixels, by the sides.
std::vector<std::vector<std::uint8_t>> storedRows(int orientation, int uw, int uh,
                                                  std::size_t pixel) {
    const Sides s = OrientationSides[orientation];
    const bool across = s.row == Side::Top || s.row == Side::Bottom;
    const int w = across ? uw : uh, h = across ? uh : uw;
    std::vector<std::vector<std::uint8_t>> rows;
    for (int y = 0; y < h; ++y) {
        std::vector<std::uint8_t> row;
        for (int x = 0; x < w; ++x) {
            int ux = 0, uy = 0;
            // Stored row y lies y from the row's side, column x x from the
            // column's side.
            switch (s.row) {
            case Side::Top:
                uy = y;
                break;
            case Side::Bottom:
                uy = uh - 1 - y;
                break;
            case Side::Left:
                ux = y;
                break;
            case Side::Right:
                ux = uw - 1 - y;
                break;
            }
            switch (s.column) {
            case Side::Top:
                uy = x;
                break;
            case Side::Bottom:
                uy = uh - 1 - x;
                break;
            case Side::Left:
                ux = x;
                break;
            case Side::Right:
                ux = uw - 1 - x;
                break;
            }
            const std::vector<std::uint8_t> m = mark(ux, uy, pixel);
            row.insert(row.end(), m.begin(), m.end());
        }
        rows.push_back(row);
    }
    return rows;
}

std::vector<std::uint8_t> littleBlock(int orientation) {
    exif::Directories d;
    d.main.push_back({exif::OrientationTag, 3, 1, {std::uint8_t(orientation), 0}});
    d.main.push_back({exif::XResolutionTag, 5, 1, {72, 0, 0, 0, 1, 0, 0, 0}});
    return exif::makeBlock(d);
}

TEST(UprightRows, EachOrientationGivesTheUprightPicture) {
    const int uw = 7, uh = 5;
    for (const RowLayout layout : {RowLayout::Rgb24, RowLayout::Indexed8})
        for (const bool bigEndian : {true, false})
            for (int orientation = 1; orientation <= 8; ++orientation) {
                SCOPED_TRACE(testing::Message() << "orientation " << orientation << ", layout "
                                                << int(layout) << ", big-endian " << bigEndian);
                const std::size_t pixel = layout == RowLayout::Rgb24 ? 3 : 1;
                const auto stored = storedRows(orientation, uw, uh, pixel);
                auto metadata = std::make_shared<PictureMetadata>();
                if (bigEndian) {
                    const QByteArray block = encoded::exifBlock(std::uint16_t(orientation));
                    metadata->exif.assign(block.begin(), block.end());
                } else {
                    metadata->exif = littleBlock(orientation);
                }
                metadata->unit = PictureMetadata::Unit::Inch;
                metadata->xResolution = 300;
                metadata->yResolution = 150;
                RowFormat format;
                format.width = int(stored.front().size() / pixel);
                format.height = int(stored.size());
                format.layout = layout;
                if (layout == RowLayout::Indexed8) format.palette.resize(256);
                format.metadata = metadata;

                KeptRows kept;
                UprightRows upright(kept);
                const bool whole = orientation > 2;
                EXPECT_EQ(upright.memoryFor(format) >=
                              1000 + std::uint64_t(uw) * std::uint64_t(uh) * pixel,
                          whole);
                upright.start(format);
                // Bands of 1, 2, 3... rows.
                for (int y = 0, band = 1; y < format.height; y += band, ++band) {
                    const int count = std::min(band, format.height - y);
                    std::vector<const std::uint8_t*> rows;
                    for (int i = 0; i < count; ++i)
                        rows.push_back(stored[std::size_t(y + i)].data());
                    upright.putRows(y, count, rows.data());
                }
                upright.finish();
                ASSERT_TRUE(kept.finished);
                ASSERT_EQ(kept.format.width, uw);
                ASSERT_EQ(kept.format.height, uh);
                ASSERT_EQ(kept.rows.size(), std::size_t(uh));
                for (int y = 0; y < uh; ++y)
                    for (int x = 0; x < uw; ++x)
                        ASSERT_EQ(std::vector<std::uint8_t>(
                                      kept.rows[std::size_t(y)].begin() + long(x * pixel),
                                      kept.rows[std::size_t(y)].begin() + long((x + 1) * pixel)),
                                  mark(x, y, pixel))
                            << x << "," << y;
                // Orientation 1 handed on, and nothing else of the block
                // changed; across and down swapped with a quarter turn.
                const std::vector<std::uint8_t>& block = kept.format.metadata->exif;
                EXPECT_EQ(exif::orientationOf(block), 1);
                EXPECT_EQ(exif::uprightBlock(metadata->exif), block);
                std::size_t changed = 0;
                for (std::size_t i = 0; i < block.size(); ++i)
                    changed += block[i] != metadata->exif[i];
                EXPECT_EQ(changed, orientation == 1 ? 0 : 1);
                EXPECT_EQ(kept.format.metadata->xResolution, orientation >= 5 ? 150 : 300);
            }
}

// No block, a cut one, one whose directory lies past its end: nothing to
// turn and nothing changed; an orientation past 8 is upright.
TEST(UprightRows, BlocksWithoutAnOrientationStayAsTheyAre) {
    const std::vector<std::vector<std::uint8_t>> blocks = {
        {}, {'I', 'I', 42, 0}, {'M', 'M', 0, 42, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1}};
    for (const auto& block : blocks) {
        EXPECT_EQ(exif::orientationOf(block), 1);
        EXPECT_EQ(exif::uprightBlock(block), block);
    }
    EXPECT_EQ(exif::orientationOf(littleBlock(9)), 1);
}

} // namespace
