// The two pictures the SOURCE and RESULT windows start with: their bitmap
// file layout, and the result being exactly the edge pass of the sample at
// the slider's start position. Read with Qt's own BMP reader, independent of
// ours.
#include "CaseNames.h"
#include "EdgeOracle.h"
#include "EdgePass.h"
#include "FileBytes.h"
#include "FindEdges.h"
#include "PictureCompare.h"
#include "TestSupport.h"

#include <QImage>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

Picture loadStored(const char* name) {
    // QImage does not throw for a file it cannot read but becomes null, so a wrong path shows up
    // later, in the size checks or the comparison.
    const QImage image(sourcePath(QStringLiteral("resources/pictures/") + QLatin1String(name)),
                       "BMP");
    return Picture(image.convertToFormat(QImage::Format_RGB888), 24);
}

struct StoredFile : NamedCase<StoredFile> {
    // Expected in both resolution fields of the header; whether it is zero also picks the name of
    // the test case.
    std::uint32_t pixelsPerMeter;
};

class StoredPictureFile : public ::testing::TestWithParam<StoredFile> {};

TEST_P(StoredPictureFile, HasTheFixedBitmapLayout) {
    const QByteArray bytes =
        readAllBytes(sourcePath(QStringLiteral("resources/pictures/") + GetParam().name));
    ASSERT_EQ(bytes.size(), 403970);
    EXPECT_EQ(bytes.left(2), QByteArray("BM"));
    EXPECT_EQ(little32(bytes, 2), 403970u);
    EXPECT_EQ(little32(bytes, 10), 54u);
    EXPECT_EQ(little32(bytes, 14), 40u);
    EXPECT_EQ(little32(bytes, 18), 321u);
    EXPECT_EQ(little32(bytes, 22), 419u);
    EXPECT_EQ(little16(bytes, 26), 1u);
    EXPECT_EQ(little16(bytes, 28), 24u);
    EXPECT_EQ(little32(bytes, 30), 0u);
    EXPECT_EQ(little32(bytes, 34), 403916u);
    EXPECT_EQ(little32(bytes, 38), GetParam().pixelsPerMeter);
    EXPECT_EQ(little32(bytes, 42), GetParam().pixelsPerMeter);
    EXPECT_EQ(little32(bytes, 46), 0u);
    EXPECT_EQ(little32(bytes, 50), 0u);
    for (int row = 0; row < 419; ++row)
        ASSERT_EQ(bytes[54 + row * 964 + 963], '\0') << "padding of row " << row;
}

INSTANTIATE_TEST_SUITE_P(Files, StoredPictureFile,
                         ::testing::Values(StoredFile{"sample.bmp", 3780},
                                           StoredFile{"result.bmp", 0}),
                         [](const ::testing::TestParamInfo<StoredFile>& info) {
                             return std::string(info.param.pixelsPerMeter ? "Sample" : "Result");
                         });

TEST(StoredPictures, ResultIsTheEdgePassOfTheSampleAtTheStartDepth) {
    const Picture sample = loadStored("sample.bmp");
    const Picture stored = loadStored("result.bmp");
    ASSERT_EQ(sample.width(), 321);
    ASSERT_EQ(sample.height(), 419);

    Picture fast(321, 419, 24);
    findEdges(sample, fast, edges::DefaultDepth);
    EXPECT_TRUE(edges::testing::samePixels(fast, stored));

    Picture byTheRules(321, 419, 24);
    edges::oracle::findEdgesByTheRules(sample, byTheRules, edges::DefaultDepth);
    EXPECT_TRUE(edges::testing::samePixels(byTheRules, stored));
}

// The sample is a scene of colour regions: at the start depth its outlines
// cover roughly one pixel in eight.
TEST(StoredPictures, ResultIsMostlyWhite) {
    const Picture stored = loadStored("result.bmp");
    int white = 0;
    for (int y = 0; y < stored.height(); ++y)
        for (int x = 0; x < stored.width(); ++x)
            white += stored.pixel(x, y) == White;
    const double share = double(white) / (321.0 * 419.0);
    // Of the 134499 pixels, between 107600 and 127774 may be white.
    EXPECT_GT(share, 0.8);
    EXPECT_LT(share, 0.95);
}

} // namespace
