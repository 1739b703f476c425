// The splash shape as committed: it reads as a region, writes back byte for
// byte, lies in the lettering band of the splash and has the banded form.
#include "ByteInput.h"
#include "Mask2.h"
#include "RegionTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace {

// The band of the splash window the lettering may cover, right and bottom
// exclusive.
constexpr RegionRect letteringBand{14, 28, 617, 64};

class ShapeAsset : public ::testing::Test {
protected:
    void SetUp() override {
        bytes = readAllBytes(sourcePath("resources/shape/splash.mask2"));
        ASSERT_GE(bytes.size(), 4 + 32);
    }

    // The rectangles as stored, read without the code under test.
    std::vector<RegionRect> storedRects() const {
        std::vector<RegionRect> rects;
        for (qsizetype at = 4 + 32; at + 16 <= bytes.size(); at += 16)
            rects.push_back(rectAt(bytes, at));
        return rects;
    }

    QByteArray bytes;
};

TEST_F(ShapeAsset, ReadsAsARegionAndWritesBackByteForByte) {
    MemoryInput input(bytes.constData(), bytes.size());
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    ASSERT_TRUE(value.region);
    EXPECT_FALSE(value.region->isEmpty());
    EXPECT_EQ(source.remaining(), 0u);
    EXPECT_EQ(mask2Bytes(&*value.region), bytes);
}

TEST_F(ShapeAsset, HeaderDescribesTheRectangles) {
    const std::uint32_t n = little32(bytes, 0);
    const std::uint32_t count = little32(bytes, 4 + 8);
    EXPECT_EQ(qsizetype(n) + 4, bytes.size());
    EXPECT_EQ(little32(bytes, 4), 32u);
    EXPECT_EQ(little32(bytes, 4 + 4), 1u);
    EXPECT_EQ(n, 32 + 16 * count);
    EXPECT_EQ(little32(bytes, 4 + 12), 16 * count);
}

TEST_F(ShapeAsset, LiesInTheLetteringBandWithTheBoundsItStates) {
    const std::vector<RegionRect> rects = storedRects();
    ASSERT_FALSE(rects.empty());
    RegionRect uni = rects.front();
    for (const RegionRect& r : rects) {
        uni.left = std::min(uni.left, r.left);
        uni.top = std::min(uni.top, r.top);
        uni.right = std::max(uni.right, r.right);
        uni.bottom = std::max(uni.bottom, r.bottom);
    }
    EXPECT_EQ(rectAt(bytes, 4 + 16), uni);
    EXPECT_GE(uni.left, letteringBand.left);
    EXPECT_GE(uni.top, letteringBand.top);
    EXPECT_LE(uni.right, letteringBand.right);
    EXPECT_LE(uni.bottom, letteringBand.bottom);
}

TEST_F(ShapeAsset, IsBandedFromTheTopLeftToRight) {
    EXPECT_TRUE(isCanonical(storedRects()));
}

} // namespace
