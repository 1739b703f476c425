// The 24-bit Windows bitmap writer: header fields, row layout and padding,
// the largest file the format holds, and the stored starting picture. What
// every writer does (storage formats, no pixels, failing sinks, bands of
// rows to memory, a file or a pipe) is WriterContractTest's.
#include "BmpWriter.h"

#include "ByteSink.h"
#include "CaseNames.h"
#include "FileBytes.h"
#include "PictureBytes.h"
#include "Rows.h"
#include "TestPictures.h"
#include "TestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

using namespace test_pictures;

namespace {

QByteArray bmpOf(const Picture& picture) {
    return bmpBytesOf(picture);
}

struct SizeCase : NamedCase<SizeCase> {
    int width;
    int height;
    std::uint32_t rowSize;
};

class BmpHeader : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BmpHeader, HoldsEveryFieldOfTheLayout) {
    const SizeCase c = GetParam();
    const QByteArray b = bmpOf(makePicture(c.width, c.height, 24, patternColor));
    const std::uint32_t imageSize = c.rowSize * std::uint32_t(c.height);
    ASSERT_EQ(std::uint32_t(b.size()), 54 + imageSize);
    EXPECT_EQ(bmp24FileSize(c.width, c.height), std::uint64_t(b.size()));
    EXPECT_EQ(b.left(2), "BM");
    EXPECT_EQ(little32(b, 2), 54 + imageSize);
    EXPECT_EQ(little16(b, 6), 0);
    EXPECT_EQ(little16(b, 8), 0);
    EXPECT_EQ(little32(b, 10), 54u);
    EXPECT_EQ(little32(b, 14), 40u);
    EXPECT_EQ(little32(b, 18), std::uint32_t(c.width));
    EXPECT_EQ(little32(b, 22), std::uint32_t(c.height));
    EXPECT_EQ(little16(b, 26), 1);
    EXPECT_EQ(little16(b, 28), 24);
    EXPECT_EQ(little32(b, 30), 0u);
    EXPECT_EQ(little32(b, 34), imageSize);
    EXPECT_EQ(little32(b, 38), 0u);
    EXPECT_EQ(little32(b, 42), 0u);
    EXPECT_EQ(little32(b, 46), 0u);
    EXPECT_EQ(little32(b, 50), 0u);
}

// Every pixel sits at its bottom-up place as blue, green, red, and every
// padding byte is zero.
TEST_P(BmpHeader, RowsGoBottomFirstAsBlueGreenRedWithZeroPadding) {
    const SizeCase c = GetParam();
    const Picture picture = makePicture(c.width, c.height, 24, patternColor);
    const QByteArray b = bmpOf(picture);
    for (int y = 0; y < c.height; ++y) {
        const int row = 54 + int(c.rowSize) * (c.height - 1 - y);
        for (int x = 0; x < c.width; ++x) {
            const ColorValue v = picture.pixel(x, y);
            ASSERT_EQ(std::uint8_t(b[row + 3 * x]), blueOf(v)) << x << "," << y;
            ASSERT_EQ(std::uint8_t(b[row + 3 * x + 1]), greenOf(v)) << x << "," << y;
            ASSERT_EQ(std::uint8_t(b[row + 3 * x + 2]), redOf(v)) << x << "," << y;
        }
        for (int p = 3 * c.width; p < int(c.rowSize); ++p)
            ASSERT_EQ(b[row + p], 0) << "padding " << p << " of row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BmpHeader,
    ::testing::Values(SizeCase{"OnePixel", 1, 1, 4}, SizeCase{"OneWide", 1, 5, 4},
                      SizeCase{"TwoWide", 2, 3, 8}, SizeCase{"ThreeWide", 3, 2, 12},
                      SizeCase{"FourWideNoPadding", 4, 2, 12}, SizeCase{"FiveWide", 5, 1, 16},
                      SizeCase{"StartingPictureSize", 321, 419, 964},
                      // More rows than one output block holds.
                      SizeCase{"ManyBlocks", 700, 1600, 2100},
                      // Rows wider than a write, which go out in pieces.
                      SizeCase{"RowsWiderThanAWrite", 100001, 2, 300004}),
    caseName);

// A sink that takes its bytes in order only, as a pipe: the writer holds
// the whole file and writes it at the end, no row in pieces.
class InOrderSink : public MemorySink {
public:
    bool canWriteAt() const override { return false; }
};

// Rows wider than a write go out in pieces, whether they come whole or in
// spans of any size: the file is the one the writer holds whole for a sink
// that takes its bytes in order.
TEST(BmpWriter, RowsInSpansOrWiderThanAWriteMakeTheFileHeldWhole) {
    for (const int width : {5, 87381, 87382, 100001, 2 * RowSpanPixels + 3}) {
        SCOPED_TRACE(width);
        const int height = 3;
        const Picture picture = makePicture(width, height, 24, patternColor);
        const auto write = [&](ByteSink& sink, const std::vector<int>& spans) {
            BmpWriter writer(sink);
            writer.start(RowFormat{width, height, 24, RowLayout::Rgb24, {}});
            EXPECT_TRUE(writer.takesSpans(RowFormat{width, height, 24, RowLayout::Rgb24, {}}));
            for (int y = 0; y < height; ++y) {
                const std::uint8_t* row = picture.constRow(y);
                if (spans.empty()) {
                    writer.putRows(y, 1, &row);
                    continue;
                }
                for (int x = 0, i = 0; x < width; ++i) {
                    const int n = std::min(spans[std::size_t(i) % spans.size()], width - x);
                    writer.putSpan({y, x, n, width, 3, row + 3 * std::size_t(x)});
                    x += n;
                }
            }
            writer.finish();
        };
        InOrderSink whole;
        write(whole, {});
        ASSERT_EQ(std::uint64_t(whole.bytes().size()), bmp24FileSize(width, height));
        for (const std::vector<int>& spans :
             {std::vector<int>{}, {1}, {7, RowSpanPixels, 2}, {RowSpanPixels}}) {
            if (spans == std::vector<int>{1} && width > 100) continue;
            SCOPED_TRACE(::testing::Message() << spans.size() << " sizes of spans");
            MemorySink inPlace;
            write(inPlace, spans);
            EXPECT_TRUE(inPlace.bytes() == whole.bytes());
            InOrderSink inOrder;
            write(inOrder, spans);
            EXPECT_TRUE(inOrder.bytes() == whole.bytes());
        }
    }
}

// A 3 x 2 picture written out by hand from the format.
TEST(BmpWriter, SmallPictureMatchesHandWrittenFile) {
    Picture p(3, 2, 24);
    p.setPixel(0, 0, colorValue(0xFF, 0x00, 0x00));
    p.setPixel(1, 0, colorValue(0x00, 0xFF, 0x00));
    p.setPixel(2, 0, colorValue(0x00, 0x00, 0xFF));
    p.setPixel(0, 1, colorValue(0x01, 0x02, 0x03));
    p.setPixel(1, 1, colorValue(0xFF, 0xFF, 0xFF));
    p.setPixel(2, 1, colorValue(0x80, 0x40, 0x20));
    const unsigned char expected[] = {
        'B',  'M',  78,   0,    0,    0,    0,    0,    0,    0, 54, 0, 0, 0, // file header
        40,   0,    0,    0,    3,    0,    0,    0,    2,    0, 0,  0, 1, 0,
        24,   0, // size, width, height, planes, bits
        0,    0,    0,    0,    24,   0,    0,    0,    0,    0, 0,  0, 0, 0,
        0,    0,                                     // compression, image size, resolution
        0,    0,    0,    0,    0,    0,    0,    0, // colours used, important
        0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x20, 0x40, 0x80, 0, 0,  0, // bottom row
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0,  0, // top row
    };
    EXPECT_EQ(bmpOf(p), QByteArray(reinterpret_cast<const char*>(expected), sizeof expected));
}

TEST(BmpWriter, SizeBeyondThe32BitFieldsIsRefused) {
    // A picture without pixels has no file at all (WriterContractTest).
    EXPECT_EQ(bmp24FileSize(0, 0), 0u);
    EXPECT_EQ(bmp24FileSize(0, 5), 0u);
    EXPECT_EQ(bmp24FileSize(5, 0), 0u);
    // Rows of 4 bytes: 54 + 4 * h must stay within 0xFFFFFFFF.
    EXPECT_EQ(bmp24FileSize(1, 1073741810), 54 + 4ull * 1073741810);
    EXPECT_EQ(bmp24FileSize(1, 1073741811), 0u);
    // Square: 37837 wide gives rows of 113512 bytes and still fits.
    EXPECT_EQ(bmp24FileSize(37837, 37837), 54 + 113512ull * 37837);
    EXPECT_EQ(bmp24FileSize(37838, 37838), 0u);
}

// Before any edge pass the result picture is the stored starting picture;
// saving it gives back that very file.
TEST(BmpWriter, StartingResultPictureGivesTheStoredFileByteForByte) {
    const QString path = sourcePath("resources/pictures/result.bmp");
    ASSERT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    const QByteArray stored = readAllBytes(path);
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    const Picture result(image.convertToFormat(QImage::Format_RGB888), 24);
    ASSERT_EQ(result.width(), 321);
    ASSERT_EQ(result.height(), 419);
    const QByteArray written = bmpOf(result);
    EXPECT_EQ(written.size(), 403970);
    EXPECT_EQ(little32(written, 10), 54u);
    EXPECT_EQ(little32(written, 34), 403916u);
    EXPECT_TRUE(written == stored) << "differs from the stored file";
}

} // namespace
