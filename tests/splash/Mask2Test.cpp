// The stored shape value: a count N, then N bytes of region data.
#include "Mask2.h"

#include "ByteInput.h"
#include "CaseNames.h"
#include "RegionTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

// Takes n apart from the size of after, so a test can state a count that doesn't match the bytes
// behind it. The cast keeps the bit pattern of a negative n: -1 is stored as four 0xFF bytes.
QByteArray withCount(std::int32_t n, const QByteArray& after) {
    QByteArray bytes;
    appendLittle32(bytes, std::uint32_t(n));
    return bytes + after;
}

const QByteArray someRegionData = RegionDataFields::of({{2, 0, 5, 1}, {1, 1, 4, 3}}).bytes();

TEST(Mask2, CountZeroIsNoRegion) {
    const QByteArray bytes = withCount(0, "rest");
    MemoryInput input(bytes.constData(), bytes.size());
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    EXPECT_EQ(value.size, 0);
    EXPECT_TRUE(value.data.isEmpty());
    EXPECT_FALSE(value.region);
    // Only the count is consumed; "rest" stays in the stream for whatever reads next.
    EXPECT_EQ(source.position(), 4u);
}

TEST(Mask2, NoRegionIsWrittenAsFourZeroBytes) {
    EXPECT_EQ(mask2Bytes(nullptr), QByteArray(4, '\0'));
}

TEST(Mask2, ReadsExactlyNBytesOfRegionData) {
    // The extra "xyz" makes reading past the counted bytes show up, both in value.data and in the
    // final position.
    const QByteArray bytes = withCount(std::int32_t(someRegionData.size()), someRegionData) + "xyz";
    MemoryInput input(bytes.constData(), bytes.size());
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    EXPECT_EQ(value.size, someRegionData.size());
    EXPECT_EQ(value.data, someRegionData);
    // ASSERT, not EXPECT, because the next line dereferences the region.
    ASSERT_TRUE(value.region);
    EXPECT_EQ(value.region->rects(), (std::vector<RegionRect>{{2, 0, 5, 1}, {1, 1, 4, 3}}));
    EXPECT_EQ(source.position(), std::size_t(4 + someRegionData.size()));
}

TEST(Mask2, WritesTheCountThenTheRegionData) {
    const WindowRegion region({{1, 1, 4, 3}, {2, 0, 5, 1}});
    const QByteArray bytes = mask2Bytes(&region);
    // The expected bytes come from the region itself, so this checks the count and the order of
    // the parts, not how the rectangles are encoded.
    EXPECT_EQ(bytes, withCount(std::int32_t(region.regionDataSize()), region.regionData()));
}

TEST(Mask2, KeepsTheBytesOfMalformedRegionDataButBuildsNoRegion) {
    // A copy, so that the change below leaves someRegionData intact for the other tests.
    QByteArray data = someRegionData;
    data[4] = 2; // iType
    const QByteArray bytes = withCount(std::int32_t(data.size()), data);
    MemoryInput input(bytes.constData(), bytes.size());
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    EXPECT_EQ(value.size, data.size());
    EXPECT_EQ(value.data, data);
    EXPECT_FALSE(value.region);
}

struct UnusableCount : NamedCase<UnusableCount, std::string> {
    QByteArray bytes;
};

class Mask2Unusable : public ::testing::TestWithParam<UnusableCount> {};

// Nothing is taken for a count the stream cannot back.
TEST_P(Mask2Unusable, GivesNoRegionAndTakesNoBytes) {
    const QByteArray& bytes = GetParam().bytes;
    MemoryInput input(bytes.constData(), bytes.size());
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    EXPECT_FALSE(value.region);
    EXPECT_TRUE(value.data.isEmpty());
    // At most 4 rather than exactly 4, since two of the cases hold fewer than four bytes in all.
    EXPECT_LE(source.position(), 4u);
}

// OneMoreThanTheStreamHolds is the boundary: the smallest count the data cannot satisfy.
// CountCutShort passes its length, 3, explicitly, because a QByteArray made from the literal alone
// would end at the first zero byte and hold just one.
INSTANTIATE_TEST_SUITE_P(
    Counts, Mask2Unusable,
    ::testing::Values(
        UnusableCount{"Negative", withCount(-1, someRegionData)},
        UnusableCount{"MostNegative",
                      withCount(std::numeric_limits<std::int32_t>::min(), someRegionData)},
        UnusableCount{"OneMoreThanTheStreamHolds",
                      withCount(std::int32_t(someRegionData.size() + 1), someRegionData)},
        UnusableCount{"Largest",
                      withCount(std::numeric_limits<std::int32_t>::max(), someRegionData)},
        UnusableCount{"CountCutShort", QByteArray("\x24\0\0", 3)},
        UnusableCount{"NoBytes", QByteArray()}),
    caseName);

} // namespace
