// The PNG writer: the picture's pixels exactly, as another PNG reader (Qt's)
// reads them back, from every storage format; nothing for an empty picture;
// the sink's failures passed on.
#include "PngWriter.h"

#include "PictureBytes.h"
#include "WriteTestSupport.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

struct PngCase {
    const char* name;
    int width;
    int height;
    int bitsPerPixel;
};

void PrintTo(const PngCase& c, std::ostream* os) {
    *os << c.name;
}

class PngOfPicture : public ::testing::TestWithParam<PngCase> {};

TEST_P(PngOfPicture, ReadsBackAsTheSamePixels) {
    const PngCase c = GetParam();
    // A 4-bit pixel can tell only 16 colours apart, so the FourBit case draws with twoColors and
    // the deeper ones with patternColor.
    const Picture picture = makePicture(c.width, c.height, c.bitsPerPixel,
                                        c.bitsPerPixel <= 4 ? twoColors : patternColor);
    const QByteArray png = pictureFileBytes(picture, OutputFormat::Png);
    ASSERT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
    // Converting to one fixed format lets the pixel loop read the image the same way whatever
    // format Qt chose when loading it.
    const QImage back = QImage::fromData(png, "PNG").convertToFormat(QImage::Format_RGB888);
    ASSERT_EQ(back.width(), c.width);
    ASSERT_EQ(back.height(), c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const QRgb rgb = back.pixel(x, y);
            // The expected value comes from the picture, not from the colour function, so any
            // rounding done when the colour was stored at 16 bits or less is not counted against
            // the writer.
            ASSERT_EQ(colorValue(qRed(rgb), qGreen(rgb), qBlue(rgb)), picture.pixel(x, y))
                << x << ", " << y;
        }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, PngOfPicture,
    ::testing::Values(PngCase{"OnePixel", 1, 1, 24}, PngCase{"OneColumn", 1, 40, 24},
                      PngCase{"Wide", 300, 7, 24}, PngCase{"FourBit", 13, 11, 4},
                      PngCase{"EightBit", 13, 11, 8}, PngCase{"SixteenBit", 13, 11, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PngWriter, PictureWithoutPixelsWritesNothing) {
    // Both sides zero, then each side zero alone: a check of only the width or only the height
    // would let one of these through.
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{4, 0}}) {
        CountingSink sink;
        writePicture(Picture(w, h, 24), OutputFormat::Png, sink);
        EXPECT_EQ(sink.calls, 0) << w << "x" << h;
    }
}

TEST(PngWriter, SinkFailurePassesThrough) {
    MemorySink memory;
    // The PNG signature takes 8 bytes, so a limit of 10 makes the sink fail 2 bytes into the first
    // chunk. The size check at the end shows that those 10 bytes arrived and nothing followed
    // them.
    RefusingSink sink(memory, 10);
    try {
        writePicture(makePicture(20, 20, 24, patternColor), OutputFormat::Png, sink);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Stream write error");
    }
    EXPECT_EQ(memory.bytes().size(), 10);
}

} // namespace
