// The PNG writer: the picture's pixels exactly, as another PNG reader (Qt's)
// reads them back, from every storage format; pictures past libpng's
// default limit of a million pixels a side. What every writer does is
// WriterContractTest's.
#include "PngWriter.h"

#include "ByteSink.h"
#include "CaseNames.h"
#include "PictureBytes.h"
#include "TestPictures.h"

#include <QImage>
#include <gtest/gtest.h>
#include <memory>
#include <png.h>
#include <vector>

using namespace test_pictures;

namespace {

struct PngCase : NamedCase<PngCase> {
    int width;
    int height;
    int bitsPerPixel;
};

class PngOfPicture : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngOfPicture, ReadsBackAsTheSamePixels) {
    const PngCase c = GetParam();
    const Picture picture =
        makePicture(c.width, c.height, c.bitsPerPixel,
                    c.bitsPerPixel <= 4 ? twoColors : patternColor, Indices::Exact);
    const QByteArray png = pictureFileBytes(picture, FormatId::Png);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(back.width(), c.width);
    ASSERT_EQ(back.height(), c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const QRgb rgb = back.pixel(x, y);
            ASSERT_EQ(colorValue(qRed(rgb), qGreen(rgb), qBlue(rgb)), picture.pixel(x, y))
                << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PngOfPicture,
    ::testing::Values(PngCase{"OnePixel", 1, 1, 24}, PngCase{"OneColumn", 1, 40, 24},
                      PngCase{"Wide", 300, 7, 24}, PngCase{"FourBit", 13, 11, 4},
                      PngCase{"EightBit", 13, 11, 8}, PngCase{"SixteenBit", 13, 11, 16}),
    caseName);

// Qt's reader keeps libpng's default limits, so these are read by libpng
// itself, its limits raised to the format's own.
struct LargePngRead {
    const QByteArray* bytes;
    qsizetype at = 0;
    QImage* image;
};

// Under libpng's jump: no object with a destructor of its own here.
bool readLargePngSteps(png_structp read, png_infop info, LargePngRead& r) {
    if (setjmp(png_jmpbuf(read)) != 0) return false;
    png_set_user_limits(read, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_read_fn(read, &r, [](png_structp p, png_bytep out, png_size_t size) {
        auto* from = static_cast<LargePngRead*>(png_get_io_ptr(p));
        if (from->at + qsizetype(size) > from->bytes->size()) png_error(p, "past the end");
        std::memcpy(out, from->bytes->constData() + from->at, size);
        from->at += qsizetype(size);
    });
    png_read_info(read, info);
    if (png_get_color_type(read, info) != PNG_COLOR_TYPE_RGB || png_get_bit_depth(read, info) != 8)
        return false;
    *r.image = QImage(int(png_get_image_width(read, info)), int(png_get_image_height(read, info)),
                      QImage::Format_RGB888);
    for (int y = 0; y < r.image->height(); ++y)
        png_read_row(read, r.image->scanLine(y), nullptr);
    return true;
}

QImage readLargePng(const QByteArray& png) {
    QImage image;
    LargePngRead r{&png, 0, &image};
    png_structp read = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(read);
    const bool whole = readLargePngSteps(read, info, r);
    png_destroy_read_struct(&read, &info, nullptr);
    return whole ? image : QImage();
}

TEST(PngWriter, PicturesPastAMillionPixelsASideAreWritten) {
    for (const auto& [w, h] : {std::pair{1000001, 1}, std::pair{1, 1000001}}) {
        const Picture picture = makePicture(w, h, 24, patternColor);
        const QImage back = readLargePng(pictureFileBytes(picture, FormatId::Png));
        ASSERT_EQ(back.width(), w);
        ASSERT_EQ(back.height(), h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const QRgb rgb = back.pixel(x, y);
                ASSERT_EQ(colorValue(qRed(rgb), qGreen(rgb), qBlue(rgb)), picture.pixel(x, y))
                    << x << ", " << y;
            }
    }
}

// Counts the writes a writer makes, keeping their bytes.
class CountingWrites : public MemorySink {
public:
    void write(const void* data, std::size_t size) override {
        ++writes;
        MemorySink::write(data, size);
    }
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
        ++writes;
        MemorySink::writeAt(offset, data, size);
    }
    int writes = 0;
};

// libpng writes an eXIf chunk a byte at a time; the file gets it in a few
// large writes, byte for byte as libpng made it.
TEST(PngWriter, WritesALargeChunkInFewWrites) {
    auto metadata = std::make_shared<PictureMetadata>();
    QByteArray exif("MM\0*\0\0\0\x08\0\0\0\0\0\0", 14);
    exif += QByteArray(256 * 1024, '\x11');
    metadata->exif.assign(exif.begin(), exif.end());
    CountingWrites file;
    PngWriter writer(file);
    const std::vector<std::uint8_t> row(16 * 3, 200);
    const std::vector<const std::uint8_t*> rows(16, row.data());
    writer.start(RowFormat{16, 16, 24, RowLayout::Rgb24, {}, metadata});
    writer.putRows(0, 16, rows.data());
    writer.finish();
    EXPECT_LT(file.writes, 64);
    EXPECT_TRUE(file.bytes().contains(exif));
    EXPECT_FALSE(QImage::fromData(file.bytes(), "PNG").isNull());
}

} // namespace
