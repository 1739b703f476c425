// The fast edge pass against the plain one: same pixels for every source
// pixel format, many depths (inside and outside 0 to 255), sizes from empty
// to a few block widths of the row kernels, and each row kernel the machine
// has.
#include "EdgeOracle.h"
#include "FindEdges.h"
#include "PassVariants.h"
#include "PictureCompare.h"
#include "TestPictures.h"

#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <tuple>
#include <vector>

using namespace edges::testing;
using namespace test_pictures;

namespace {

enum class Kind { PhotoLike, Noisy, Gradient, NearWhite, Bowl, Uniform };

// The default answers for Uniform. A new kind without its own case would also be called "Uniform",
// and gtest refuses a suite in which two tests share a name.
const char* kindName(Kind kind) {
    switch (kind) {
    case Kind::PhotoLike:
        return "PhotoLike";
    case Kind::Noisy:
        return "Noisy";
    case Kind::Gradient:
        return "Gradient";
    case Kind::NearWhite:
        return "NearWhite";
    case Kind::Bowl:
        return "Bowl";
    default:
        return "Uniform";
    }
}

// gtest finds this by argument-dependent lookup, so it has to stay in the same namespace as Kind.
void PrintTo(Kind kind, std::ostream* out) {
    *out << kindName(kind);
}

// Gradient and Bowl are functions of the picture's size as well as the position, so their lambdas
// capture width and height; the other patterns need only x and y. As in kindName, a kind without a
// case falls through to the uniform picture.
Picture makeKind(Kind kind, int width, int height, int bitsPerPixel) {
    switch (kind) {
    case Kind::PhotoLike:
        return photoLike(width, height, bitsPerPixel);
    case Kind::Noisy:
        return makePicture(width, height, bitsPerPixel, noisyAt, Indices::Scattered);
    case Kind::Gradient:
        return makePicture(width, height, bitsPerPixel,
                           [=](int x, int y) { return gradientAt(x, y, width, height); });
    case Kind::NearWhite:
        return makePicture(width, height, bitsPerPixel, nearWhiteAt);
    case Kind::Bowl:
        return makePicture(width, height, bitsPerPixel,
                           [=](int x, int y) { return bowlAt(x, y, width, height); });
    default:
        return uniform(width, height, {90, 160, 220}, bitsPerPixel);
    }
}

std::vector<int> depthsToTry() {
    // Both ends of 0 to 255, the values next to them on either side, and the limits of int, where
    // arithmetic on an unclamped depth could overflow.
    std::vector<int> depths = {0,
                               1,
                               49,
                               128,
                               200,
                               254,
                               255,
                               -1,
                               -300,
                               256,
                               1000,
                               std::numeric_limits<int>::min(),
                               std::numeric_limits<int>::max()};
    // The fixed seed gives the same four extra depths on every call and every run, so a failure
    // can be repeated. The engine's output is laid down by the C++ standard, while that of the
    // library's distributions is not; hence the plain remainder.
    std::mt19937 random(20240611);
    for (int i = 0; i < 4; ++i)
        depths.push_back(int(random() % 256));
    return depths;
}

struct Size {
    int width;
    int height;
};

// Empty, one-pixel-wide and one-pixel-high pictures, and widths on both sides
// of the row kernels' blocks: 16 pixels from the second column on (SSE2,
// plain), 64 from the first (AVX-512); heights on both sides of the bands of
// rows the pass takes at once.
const std::vector<Size> sizesToTry = {
    {0, 5},   {5, 0},   {0, 0},   {1, 1},   {1, 23},  {23, 1},  {2, 2},  {3, 40}, {15, 9},
    {16, 9},  {17, 9},  {18, 6},  {19, 4},  {22, 5},  {23, 5},  {24, 4}, {31, 5}, {33, 5},
    {34, 4},  {35, 3},  {44, 3},  {45, 3},  {49, 17}, {50, 33}, {63, 7}, {64, 8}, {65, 3},
    {97, 61}, {127, 2}, {128, 5}, {129, 9}, {191, 3}, {193, 4},
};

class EdgePassMatchesOracle : public ::testing::TestWithParam<std::tuple<int, Kind>> {};

// Each source format and kind goes through 33 sizes and 17 depths, 561 comparisons for every
// variant. The plain pass gives the expected picture once per size and depth, and all variants are
// held against it.
TEST_P(EdgePassMatchesOracle, OnEverySizeDepthKernelAndThreadCount) {
    // The names follow the tuple's order, which is also the order of the two value lists given to
    // Combine below.
    const auto [bitsPerPixel, kind] = GetParam();
    for (const Size size : sizesToTry) {
        const Picture source = makeKind(kind, size.width, size.height, bitsPerPixel);
        for (const int depth : depthsToTry()) {
            SCOPED_TRACE(::testing::Message()
                         << size.width << "x" << size.height << " depth " << depth);
            // The pictures start at 7 x 3, a size not in the list, so a pass has to resize its
            // result for every source, the empty ones included.
            Picture expected(7, 3, 24);
            edges::oracle::findEdgesByTheRules(source, expected, depth);

            for (const PassVariant& variant : passVariants()) {
                // A new result for each variant, so one that writes too little cannot pass on
                // pixels left by the variant before it.
                Picture result(7, 3, 24);
                variant.findEdges(source, result, depth);
                // EXPECT rather than ASSERT: the remaining variants still run, and the names show
                // whether one kernel fails or all of them.
                EXPECT_TRUE(samePixels(result, expected)) << variant.name;
            }
        }
    }
}

// Six formats times six kinds give 36 tests.
INSTANTIATE_TEST_SUITE_P(SourceFormats, EdgePassMatchesOracle,
                         ::testing::Combine(::testing::Values(1, 4, 8, 16, 24, 32),
                                            ::testing::Values(Kind::PhotoLike, Kind::Noisy,
                                                              Kind::Gradient, Kind::NearWhite,
                                                              Kind::Bowl, Kind::Uniform)),
                         [](const ::testing::TestParamInfo<std::tuple<int, Kind>>& info) {
                             // Gives names such as "PhotoLikeBits24". gtest accepts only letters,
                             // digits and underscores here, and each name must be unique.
                             return std::string(kindName(std::get<1>(info.param))) + "Bits" +
                                    std::to_string(std::get<0>(info.param));
                         });

// Pictures of a few megapixels, as photographs come. The near-white one keeps
// many columns unresolved far down, which the pass settles at the end.
class LargePictureMatchesOracle : public ::testing::TestWithParam<Kind> {};

TEST_P(LargePictureMatchesOracle, OnEveryKernel) {
    // 4.2 megapixels. The width divides evenly into neither block size: 2100 is 32 blocks of 64
    // and 52 pixels over, and the 2099 pixels from the second column on are 131 blocks of 16 and 3
    // over.
    const int width = 2100, height = 2000;
    const Picture source = makeKind(GetParam(), width, height, 24);
    for (const int depth : {0, 49, 200}) {
        SCOPED_TRACE(::testing::Message() << "depth " << depth);
        // Left at its default here, like the result below, so both take their size and format from
        // what the passes do to a new picture.
        Picture expected;
        edges::oracle::findEdgesByTheRules(source, expected, depth);
        for (const PassVariant& variant : passVariants()) {
            Picture result;
            variant.findEdges(source, result, depth);
            EXPECT_TRUE(samePixels(result, expected)) << variant.name;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Kinds, LargePictureMatchesOracle,
                         ::testing::Values(Kind::PhotoLike, Kind::NearWhite, Kind::Bowl),
                         [](const ::testing::TestParamInfo<Kind>& info) {
                             // The kind alone is enough for a unique name, as the format is fixed
                             // at 24 bits and the depths are looped over inside the test.
                             return std::string(kindName(info.param));
                         });

} // namespace
