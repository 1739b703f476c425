// Window regions: which region data blocks are accepted, and the canonical
// form the writer gives any rectangle list.
#include "WindowRegion.h"

#include "CaseNames.h"
#include "RegionTestSupport.h"

#include <QRect>
#include <gtest/gtest.h>
#include <random>
#include <string>

namespace {

using Rects = std::vector<RegionRect>;

// --- the parser ---------------------------------------------------------

TEST(RegionDataParser, AcceptsRectanglesInAnyOrderAndCanonicalisesThem) {
    // The second band's rectangle stands between the two of the first band, and those are in
    // reverse order, so both the order of bands and the order within one must be restored.
    const QByteArray bytes =
        RegionDataFields::of({{5, 0, 8, 1}, {0, 1, 2, 2}, {0, 0, 2, 1}}).bytes();
    const auto region = WindowRegion::fromRegionData(bytes.constData(), bytes.size());
    ASSERT_TRUE(region);
    EXPECT_EQ(region->rects(), (Rects{{0, 0, 2, 1}, {5, 0, 8, 1}, {0, 1, 2, 2}}));
}

TEST(RegionDataParser, RecomputesTheBoundsInsteadOfTrustingTheStoredOnes) {
    RegionDataFields f = RegionDataFields::of({{2, 3, 4, 5}, {7, 8, 9, 10}});
    // This bound encloses both rectangles and so contradicts nothing, but it is far too large. The
    // expected one is the union of the two: left 2, top 3, right 9, bottom 10.
    f.bound = {0, 0, 1000, 1000};
    const QByteArray bytes = f.bytes();
    const auto region = WindowRegion::fromRegionData(bytes.constData(), bytes.size());
    ASSERT_TRUE(region);
    EXPECT_EQ(region->bounds(), (RegionRect{2, 3, 9, 10}));
}

TEST(RegionDataParser, AcceptsABlockWithoutRectanglesAsTheEmptyRegion) {
    const QByteArray bytes = RegionDataFields::of({}).bytes();
    const auto region = WindowRegion::fromRegionData(bytes.constData(), bytes.size());
    // Tells an accepted block with an empty region from a refused one, which gives no region at
    // all.
    ASSERT_TRUE(region);
    EXPECT_TRUE(region->isEmpty());
}

struct MalformedBlock : NamedCase<MalformedBlock, std::string> {
    QByteArray bytes;
};

// Each case starts from a fresh copy of the same good block with one defect, so that a block
// wrongly accepted points to one check. The good block is 64 bytes: a 32-byte header and two
// rectangles.
std::vector<MalformedBlock> malformedBlocks() {
    const Rects two{{0, 0, 4, 1}, {1, 1, 3, 2}};
    const QByteArray good = RegionDataFields::of(two).bytes();
    std::vector<MalformedBlock> cases;
    // The change is applied after the counts and bound are worked out, so they keep describing the
    // two original rectangles unless the change sets them too.
    auto spoilt = [&](std::string name, auto change) {
        RegionDataFields f = RegionDataFields::of(two);
        change(f);
        cases.push_back({std::move(name), f.bytes()});
    };
    spoilt("HeaderSize40", [](RegionDataFields& f) { f.dwSize = 40; });
    spoilt("HeaderSize0", [](RegionDataFields& f) { f.dwSize = 0; });
    spoilt("Type0", [](RegionDataFields& f) { f.iType = 0; });
    spoilt("Type2", [](RegionDataFields& f) { f.iType = 2; });
    // Count and list size agree with each other here; only the block's length is wrong. They call
    // for 32 + 48 = 80 bytes, and there are 64.
    spoilt("CountAboveRectangles", [](RegionDataFields& f) {
        f.nCount = 3;
        f.nRgnSize = 48;
    });
    // Again the two fields agree, but they describe 48 bytes, so one whole rectangle is left over
    // at the end.
    spoilt("CountBelowRectangles", [](RegionDataFields& f) {
        f.nCount = 1;
        f.nRgnSize = 16;
    });
    spoilt("ListSizeDisagreesWithCount", [](RegionDataFields& f) { f.nRgnSize = 16; });
    spoilt("ListSizeZero", [](RegionDataFields& f) { f.nRgnSize = 0; });
    // 16 times 0x10000000 is 2^32, which is 0 in 32 bits. With the rectangles cleared the block is
    // just its 32-byte header, so a check done in 32-bit arithmetic would find every size in
    // agreement.
    spoilt("CountWhoseListSizeWrapsTo32Bits", [](RegionDataFields& f) {
        f.nCount = 0x10000000u;
        f.nRgnSize = 0; // 16 * nCount modulo 2^32
        f.rects.clear();
    });
    // Left and right are both 3. The sizes still agree, so the rectangle itself has to be
    // examined.
    spoilt("EmptyWidth", [](RegionDataFields& f) { f.rects[1] = {3, 1, 3, 2}; });
    spoilt("EmptyHeight", [](RegionDataFields& f) { f.rects[0] = {0, 2, 4, 2}; });
    // Right 1 lies left of left 3, so the width is negative, not zero.
    spoilt("Inverted", [](RegionDataFields& f) { f.rects[1] = {3, 1, 1, 2}; });
    cases.push_back({"TrailingByte", good + QByteArray(1, '\0')});
    // Leaves 60 bytes, so the last rectangle lacks its bottom edge.
    cases.push_back({"TruncatedRectangle", good.first(good.size() - 4)});
    // The four leading fields take 16 bytes and are complete; the block ends inside the bound.
    cases.push_back({"TruncatedHeader", good.first(20)});
    cases.push_back({"NoBytes", QByteArray()});
    return cases;
}

class RegionDataParserRejects : public ::testing::TestWithParam<MalformedBlock> {};

TEST_P(RegionDataParserRejects, GivesNoRegion) {
    const QByteArray& bytes = GetParam().bytes;
    EXPECT_FALSE(WindowRegion::fromRegionData(bytes.constData(), bytes.size()));
}

// gtest requires the instance names within a suite to be unique, so each case needs a name of its
// own that stays distinct after caseName replaces characters.
INSTANTIATE_TEST_SUITE_P(Malformed, RegionDataParserRejects, ::testing::ValuesIn(malformedBlocks()),
                         caseName);

// --- the writer ---------------------------------------------------------

TEST(RegionDataWriter, WritesHeaderBoundsAndRectangles) {
    const WindowRegion region(Rects{{1, 5, 2, 7}, {3, 4, 9, 5}});
    // of() keeps the order it is given, so the list must be written here as the region should sort
    // it, with top 4 before top 5.
    RegionDataFields expected = RegionDataFields::of({{3, 4, 9, 5}, {1, 5, 2, 7}});
    // Checks the helper's own union by hand before its bytes serve as the expectation.
    EXPECT_EQ(expected.bound, (RegionRect{1, 4, 9, 7}));
    // 32 header bytes and two rectangles of 16 make 64.
    EXPECT_EQ(region.regionDataSize(), 64u);
    EXPECT_EQ(region.regionData(), expected.bytes());
}

TEST(RegionDataWriter, WritesTheEmptyRegionAsAHeaderWithZeroBounds) {
    const QByteArray bytes = WindowRegion().regionData();
    ASSERT_EQ(bytes.size(), 32);
    EXPECT_EQ(little32(bytes, 0), 32u);
    EXPECT_EQ(little32(bytes, 4), 1u);
    EXPECT_EQ(little32(bytes, 8), 0u);
    EXPECT_EQ(little32(bytes, 12), 0u);
    // With no rectangles there is no union to take, so the bound must be plain zeros.
    EXPECT_EQ(rectAt(bytes, 16), (RegionRect{0, 0, 0, 0}));
}

struct CanonicalCase : NamedCase<CanonicalCase, std::string> {
    Rects input;
    Rects canonical;
};

class RegionCanonicalForm : public ::testing::TestWithParam<CanonicalCase> {};

TEST_P(RegionCanonicalForm, GivesTheBandedList) {
    const CanonicalCase& c = GetParam();
    // A mistyped row fails here, before the region class is blamed for differing from it.
    ASSERT_TRUE(isCanonical(c.canonical)); // the table itself
    const WindowRegion region(c.input);
    EXPECT_EQ(region.rects(), c.canonical);
    // Compares pixels through QRegion, independently of the table's canonical list. Empty input
    // rectangles are skipped on this side, so they must add nothing on the other.
    EXPECT_TRUE(qregionOf(region.rects()).xored(qregionOf(c.input)).isEmpty());
}

// Bands are cut wherever a rectangle starts or ends. In DifferentHeightsSplitIntoBands the cuts at
// 1 and 2 split the tall rectangle into three, the middle one sharing its band with the short
// rectangle. In PiecesThatMakeOneRectangle the cut at 1 gives two bands that both span 0 to 4, and
// these merge into one.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegionCanonicalForm,
    ::testing::Values(
        CanonicalCase{"Nothing", {}, {}},
        CanonicalCase{"EmptyRectanglesCoverNothing", {{0, 0, 0, 5}, {4, 4, 2, 6}}, {}},
        CanonicalCase{"Unsorted",
                      {{5, 0, 8, 1}, {0, 1, 2, 2}, {0, 0, 2, 1}},
                      {{0, 0, 2, 1}, {5, 0, 8, 1}, {0, 1, 2, 2}}},
        CanonicalCase{"OverlappingInABand", {{3, 0, 8, 1}, {0, 0, 5, 1}}, {{0, 0, 8, 1}}},
        CanonicalCase{"TouchingInABand", {{0, 0, 3, 1}, {3, 0, 6, 1}}, {{0, 0, 6, 1}}},
        CanonicalCase{"Duplicates", {{1, 1, 3, 3}, {1, 1, 3, 3}}, {{1, 1, 3, 3}}},
        CanonicalCase{"Contained", {{0, 0, 10, 10}, {2, 2, 4, 4}}, {{0, 0, 10, 10}}},
        CanonicalCase{
            "EqualNeighbourBandsMerge",
            {{0, 0, 2, 1}, {5, 0, 7, 1}, {0, 1, 2, 2}, {5, 1, 7, 2}, {0, 2, 2, 3}, {5, 2, 7, 3}},
            {{0, 0, 2, 3}, {5, 0, 7, 3}}},
        CanonicalCase{"EqualBandsWithAGapStayApart",
                      {{0, 0, 2, 1}, {0, 2, 2, 3}},
                      {{0, 0, 2, 1}, {0, 2, 2, 3}}},
        CanonicalCase{"DifferentHeightsSplitIntoBands",
                      {{0, 0, 2, 4}, {5, 1, 7, 2}},
                      {{0, 0, 2, 1}, {0, 1, 2, 2}, {5, 1, 7, 2}, {0, 2, 2, 4}}},
        CanonicalCase{
            "Cross", {{4, 0, 6, 10}, {0, 4, 10, 6}}, {{4, 0, 6, 4}, {0, 4, 10, 6}, {4, 6, 6, 10}}},
        CanonicalCase{"PiecesThatMakeOneRectangle",
                      {{2, 1, 4, 2}, {0, 0, 2, 2}, {2, 0, 4, 1}},
                      {{0, 0, 4, 2}}},
        CanonicalCase{
            "NegativeCoordinates", {{-5, -2, -1, -1}, {-5, -3, -1, -2}}, {{-5, -3, -1, -1}}}),
    caseName);

// Many small overlapping lists: the canonical list covers the same pixels,
// has the banded form, is its own canonical form, and survives a trip
// through region data byte for byte.
TEST(RegionCanonicalForm, HoldsForGeneratedRectangleLists) {
    // The fixed seed makes a failing round repeat with the same standard library; the
    // distributions may give other numbers with another one.
    std::mt19937 random(20240611);
    // Up to 24 rectangles share a range of only 21 values, so overlaps, touching edges, duplicates
    // and negative coordinates come up often.
    std::uniform_int_distribution<int> coordinate(-6, 14);
    std::uniform_int_distribution<int> count(1, 24);
    for (int round = 0; round < 300; ++round) {
        // The parentheses matter: they make that many rectangles to be filled below, where braces
        // could be taken as a list of elements.
        Rects input(count(random));
        for (RegionRect& r : input) {
            const int x0 = coordinate(random), x1 = coordinate(random);
            const int y0 = coordinate(random), y1 = coordinate(random);
            // Sorting the corners rules out inverted rectangles. Equal corners still give empty
            // ones, so a whole list may cover nothing.
            r = {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
        }
        SCOPED_TRACE(round);
        const WindowRegion region(input);
        const QRegion expected = qregionOf(input);
        ASSERT_TRUE(isCanonical(region.rects()));
        ASSERT_TRUE(region.toQRegion().xored(expected).isEmpty());
        const QRect b = expected.boundingRect();
        // QRect::right() is left + width - 1, one short of the exclusive edge, so the edges are
        // built from the width and height. When nothing is covered the bounds must be the default
        // rectangle.
        ASSERT_EQ(region.bounds(),
                  (b.isEmpty() ? RegionRect{}
                               : RegionRect{b.left(), b.top(), b.left() + b.width(),
                                            b.top() + b.height()}));
        // Feeding the canonical list back in must change nothing.
        ASSERT_EQ(WindowRegion(region.rects()), region);
        const QByteArray bytes = region.regionData();
        const auto back = WindowRegion::fromRegionData(bytes.constData(), bytes.size());
        ASSERT_TRUE(back);
        ASSERT_EQ(back->regionData(), bytes);
    }
}

TEST(WindowRegion, HandsTheSamePixelsToQRegion) {
    const Rects rects{{0, 0, 3, 1}, {5, 0, 6, 1}, {1, 1, 2, 4}};
    const QRegion q = WindowRegion(rects).toQRegion();
    EXPECT_TRUE(q.xored(qregionOf(rects)).isEmpty());
    // Probes the exclusive edges: (5, 0) is the only pixel of its rectangle, while x = 3 is just
    // past the right edge of the first one. In the column from 1 to 4, row 3 is the last row
    // inside and row 4 is outside.
    EXPECT_TRUE(q.contains(QPoint(5, 0)));
    EXPECT_FALSE(q.contains(QPoint(3, 0)));
    EXPECT_TRUE(q.contains(QPoint(1, 3)));
    EXPECT_FALSE(q.contains(QPoint(1, 4)));
}

} // namespace
