// The edge pass on pictures whose outcome follows directly from the rules:
// the worked examples, borders, depth 0 and 255, one-pixel and empty
// pictures; and what the pass does to its two pictures besides the pixels
// (sizes, pixel format, change notifications, the source left alone).
// Both the fast pass and the plain one must give the expected pictures.
#include "CaseNames.h"
#include "EdgeOracle.h"
#include "FindEdges.h"
#include "PassVariants.h"
#include "PictureCompare.h"
#include "TestPictures.h"

#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

using namespace edges::testing;
using namespace test_pictures;

namespace {

// A 24-bit picture that has the source's colour where keep(x, y) holds and
// white elsewhere.
Picture keepWhere(const Picture& source, const std::function<bool(int, int)>& keep) {
    Picture picture(source.width(), source.height(), 24);
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < source.width(); ++x)
            picture.setPixel(x, y, keep(x, y) ? source.pixel(x, y) : White);
    return picture;
}

Picture unchanged(const Picture& source) {
    return keepWhere(source, [](int, int) { return true; });
}

Picture allWhite(const Picture& source) {
    return keepWhere(source, [](int, int) { return false; });
}

Picture frameOf(const Picture& source) {
    const int w = source.width(), h = source.height();
    return keepWhere(source,
                     [=](int x, int y) { return x == 0 || y == 0 || x == w - 1 || y == h - 1; });
}

struct RuleCase {
    std::string name;
    std::function<Picture()> source;
    int depth;
    std::function<Picture(const Picture&)> expected;
};

// How gtest shows a case, in ctest's test names too.
void PrintTo(const RuleCase& c, std::ostream* out) {
    *out << c.name << " at depth " << c.depth;
}

std::vector<RuleCase> ruleCases() {
    return {
        // Red equals the row: the chain against LastEdgeColor fires every 50
        // rows inside; the outer columns touch the white outside.
        {"RedRisingDownColumns",
         [] { return makePicture(10, 200, 24, [](int, int y) {
                  return Rgb{y, 0, 0};
              }); }, 49,
         [](const Picture& s) {
             return keepWhere(s, [](int x, int y) {
                 return x == 0 || x == 9 || y == 0 || y == 50 || y == 100 || y == 150 || y == 199;
             });
         }},
        // The transpose: each column is uniform, so only the frame is marked.
        {"RedRisingAlongRows",
         [] { return makePicture(200, 10, 24, [](int x, int) {
                  return Rgb{x, 0, 0};
              }); }, 49,
         frameOf},
        {"BlackPixelAtDepth0",
         [] {
             return uniform(1, 1, {0, 0, 0});
         },
         0, unchanged},
        {"BlackPixelAtDepth254",
         [] {
             return uniform(1, 1, {0, 0, 0});
         },
         254, unchanged},
        {"WhitePixelAtDepth0",
         [] {
             return uniform(1, 1, {255, 255, 255});
         },
         0, allWhite},
        // Within the depth of the white outside and of the white LastEdgeColor
        // starts with.
        {"NearWhitePixelWithinDepth",
         [] {
             return uniform(1, 1, {250, 250, 250});
         },
         49, allWhite},
        {"NearWhitePixelBeyondDepth",
         [] {
             return uniform(1, 1, {250, 250, 250});
         },
         4, unchanged},
        {"UniformPictureGivesItsFrame",
         [] {
             return uniform(7, 5, {10, 200, 30});
         },
         49, frameOf},
        {"UniformPictureGivesItsFrameIndexed",
         [] {
             return uniform(6, 6, {0, 0, 102}, 8);
         },
         200, frameOf},
        {"UniformColumnUnchanged",
         [] {
             return uniform(1, 9, {10, 200, 30});
         },
         49, unchanged},
        {"UniformRowUnchanged",
         [] {
             return uniform(40, 1, {10, 200, 30});
         },
         49, unchanged},
        {"UniformNearWhiteGivesWhite",
         [] {
             return uniform(6, 4, {230, 240, 250});
         },
         49, allWhite},
        {"PureWhiteAtDepth0",
         [] {
             return uniform(20, 20, {255, 255, 255});
         },
         0, allWhite},
        // No two adjacent pixels alike: every pixel differs from a neighbour by 1.
        {"Depth0MarksDifferencesOfOne",
         [] {
             return makePicture(19, 7, 24, [](int x, int y) {
                 return Rgb{10 + (x + y) % 2, 20, 30};
             });
         },
         0, unchanged},
        {"Depth255MarksNothing", [] { return makePicture(21, 13, 24, noisyAt); }, 255, allWhite},
        {"NegativeDepthMarksEverything", [] { return makePicture(21, 13, 32, nearWhiteAt); }, -1,
         unchanged},
        {"NoColumns", [] { return Picture(0, 6, 24); }, 49, unchanged},
        {"NoRows", [] { return Picture(6, 0, 24); }, 49, unchanged},
        {"NoPixels", [] { return Picture(0, 0, 24); }, 49, unchanged},
    };
}

class EdgePassRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(EdgePassRules, GiveTheExpectedPicture) {
    const RuleCase& c = GetParam();
    const Picture source = c.source();
    const Picture expected = c.expected(source);

    Picture byTheRules(3, 3, 24);
    edges::oracle::findEdgesByTheRules(source, byTheRules, c.depth);
    EXPECT_TRUE(samePixels(byTheRules, expected)) << "plain pass";

    for (const PassVariant& variant : passVariants()) {
        Picture result(3, 3, 24);
        variant.findEdges(source, result, c.depth);
        EXPECT_TRUE(samePixels(result, expected)) << variant.name;
        EXPECT_EQ(result.bitsPerPixel(), 24);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, EdgePassRules, ::testing::ValuesIn(ruleCases()), caseName);

// The result takes the source's size and keeps its pixel format, whole at
// once: the one notification finds it complete.
TEST(EdgePass, TakesTheSourcesSizeWholeAndKeeps24Bits) {
    const Picture source = photoLike(5, 7, 8);
    Picture result(3, 4, 24);
    std::vector<std::pair<int, int>> sizesAtNotification;
    result.setOnChange([&] { sizesAtNotification.emplace_back(result.width(), result.height()); });

    findEdges(source, result, 49);

    const std::vector<std::pair<int, int>> expected = {{5, 7}};
    EXPECT_EQ(sizesAtNotification, expected);
    EXPECT_EQ(result.bitsPerPixel(), 24);
    EXPECT_EQ(result.storageFormat(), QImage::Format_RGB888);
}

TEST(EdgePass, NotifiesOnceWhenTheSizeStaysTheSame) {
    const Picture source = photoLike(300, 200);
    Picture result(300, 200, 24);
    int notifications = 0;
    result.setOnChange([&] { ++notifications; });

    findEdges(source, result, 49);

    EXPECT_EQ(notifications, 1);
}

TEST(EdgePass, PaintsOverThePreviousResult) {
    const Picture source = photoLike(40, 30);
    Picture result(40, 30, 24);
    findEdges(makePicture(40, 30, 24, noisyAt), result, 0);

    findEdges(source, result, 49);

    Picture expected;
    edges::oracle::findEdgesByTheRules(source, expected, 49);
    EXPECT_TRUE(samePixels(result, expected));
}

TEST(EdgePass, LeavesTheSourceAsItWas) {
    Picture source = photoLike(60, 45, 8);
    const QImage before = source.image().copy();
    int sourceNotifications = 0;
    source.setOnChange([&] { ++sourceNotifications; });

    Picture result;
    findEdges(source, result, 49);

    EXPECT_EQ(sourceNotifications, 0);
    EXPECT_EQ(source.bitsPerPixel(), 8);
    EXPECT_EQ(source.image(), before);
}

// After a copy the two pictures share pixel memory; writing the result must
// not show through in the source.
TEST(EdgePass, ResultSharingPixelsWithTheSource) {
    const Picture source = photoLike(70, 50);
    const QImage before = source.image().copy();
    Picture result = source;

    findEdges(source, result, 49);

    Picture expected;
    edges::oracle::findEdgesByTheRules(source, expected, 49);
    EXPECT_TRUE(samePixels(result, expected));
    EXPECT_EQ(source.image(), before);
}

TEST(EdgePass, SourceAndResultTheSamePicture) {
    Picture picture = photoLike(70, 50);
    Picture expected;
    edges::oracle::findEdgesByTheRules(picture, expected, 49);

    findEdges(picture, picture, 49);

    EXPECT_TRUE(samePixels(picture, expected));
}

// The program's result is always 24 bits; a result in another format gets
// what the plain pass's pixel writes would give it.
TEST(EdgePass, ResultInAnotherPixelFormat) {
    const Picture source = photoLike(33, 21);
    Picture expected(2, 2, 32);
    edges::oracle::findEdgesByTheRules(source, expected, 49);

    Picture result(2, 2, 32);
    findEdges(source, result, 49);

    EXPECT_EQ(result.bitsPerPixel(), 32);
    EXPECT_TRUE(samePixels(result, expected));
}

} // namespace
