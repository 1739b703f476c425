// The plug-in's own pieces, without GIMP: a layer's 8-bit pixels into the
// pass's rows (grey widened, alpha laid over white), the background rule,
// and the pass over the whole layer held to the plain pass.
#include "LayerEdges.h"

#include "CaseNames.h"
#include "ColorValue.h"
#include "EdgeOracle.h"
#include "Error.h"
#include "TestPictures.h"
#include "Thrown.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Every row once, in order, as the pass would see it.
class RowsKept : public RowSink {
public:
    void start(const RowFormat& format) override {
        format_ = format;
        started = true;
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        EXPECT_EQ(y, int(rows_.size()));
        for (int i = 0; i < count; ++i)
            rows_.emplace_back(rows[i], rows[i] + format_.rowBytes());
    }
    void finish() override { finished = true; }

    const RowFormat& format() const { return format_; }
    const std::vector<std::vector<std::uint8_t>>& rows() const { return rows_; }
    bool started = false;
    bool finished = false;

private:
    RowFormat format_;
    std::vector<std::vector<std::uint8_t>> rows_;
};

// A layer's bytes, every channel of every pixel a different mix, alpha
// running through 0, 255 and the values between.
std::vector<std::uint8_t> layerBytes(const LayerLayout& layout) {
    std::vector<std::uint8_t> bytes(std::size_t(layout.bytes()));
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(test_pictures::hashAt(int(i), int(i / 7), 3));
    if (layout.alpha)
        for (std::size_t p = 0; p < std::size_t(layout.width) * layout.height; ++p) {
            std::uint8_t& a = bytes[p * layout.bytesPerPixel() + std::size_t(layout.colours)];
            if (p % 5 == 0) a = 0;
            if (p % 5 == 1) a = 255;
        }
    return bytes;
}

struct LayoutCase : NamedCase<LayoutCase> {
    int colours;
    bool alpha;
};

class LayerRowsTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayerRowsTest, RowsAreTheColoursOverWhite) {
    // Wide enough for bands of fewer rows than the layer has.
    const LayerLayout layout{37, 53, GetParam().colours, GetParam().alpha};
    const std::vector<std::uint8_t> bytes = layerBytes(layout);
    RowsKept kept;
    sendLayerRows(layout, bytes.data(), kept);
    ASSERT_TRUE(kept.started && kept.finished);
    EXPECT_EQ(kept.format().width, layout.width);
    EXPECT_EQ(kept.format().height, layout.height);
    EXPECT_EQ(kept.format().layout, RowLayout::Rgb24);
    ASSERT_EQ(int(kept.rows().size()), layout.height);
    for (int y = 0; y < layout.height; ++y)
        for (int x = 0; x < layout.width; ++x) {
            const std::uint8_t* in = bytes.data() + std::size_t(y) * layout.rowBytes() +
                                     std::size_t(x) * layout.bytesPerPixel();
            const double a = layout.alpha ? in[layout.colours] / 255.0 : 1.0;
            for (int c = 0; c < 3; ++c) {
                const double value = in[layout.colours == 3 ? c : 0];
                const int expected = int(std::lround(value * a + 255 * (1 - a)));
                ASSERT_EQ(kept.rows()[std::size_t(y)][std::size_t(x) * 3 + std::size_t(c)],
                          expected)
                    << "at " << x << "," << y << " channel " << c;
            }
        }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayerRowsTest,
                         ::testing::Values(LayoutCase{"Grey", 1, false},
                                           LayoutCase{"GreyAlpha", 1, true},
                                           LayoutCase{"Rgb", 3, false},
                                           LayoutCase{"RgbAlpha", 3, true}),
                         caseName);

TEST(LayerRowsTest, BandsAreTakenOnlyOnceTheirRowsAreThere) {
    const LayerLayout layout{37, 53, 3, true};
    const std::vector<std::uint8_t> bytes = layerBytes(layout);
    RowsKept whole;
    sendLayerRows(layout, bytes.data(), whole);

    // The rows come in only when asked for: a band taken before its rows
    // are there would hold zeros.
    std::vector<std::uint8_t> coming(bytes.size(), 0);
    std::vector<int> asked;
    RowsKept kept;
    sendLayerRows(layout, coming.data(), kept, [&](int rows) {
        const int there = asked.empty() ? 0 : asked.back();
        ASSERT_GT(rows, there);
        std::copy(bytes.begin() + std::ptrdiff_t(there * layout.rowBytes()),
                  bytes.begin() + std::ptrdiff_t(rows * layout.rowBytes()),
                  coming.begin() + std::ptrdiff_t(there * layout.rowBytes()));
        asked.push_back(rows);
    });
    // In several bands, the last asking for every row.
    EXPECT_GT(asked.size(), 1u);
    ASSERT_FALSE(asked.empty());
    EXPECT_EQ(asked.back(), layout.height);
    EXPECT_EQ(kept.rows(), whole.rows());
}

TEST(LayerRowsTest, EmptyLayerStartsAndFinishesWithoutRows) {
    RowsKept kept;
    sendLayerRows(LayerLayout{0, 4, 3, true}, nullptr, kept);
    EXPECT_TRUE(kept.started && kept.finished);
    EXPECT_TRUE(kept.rows().empty());
}

// A result of one row: pure white, nearly white, a colour, white again.
LayerResult resultOfOneRow(int colours) {
    const std::uint8_t row[] = {255, 255, 255, 254, 254, 254, 10, 20, 30, 255, 255, 255};
    const std::uint8_t* rows[] = {row};
    LayerResult result(colours);
    RowFormat format;
    format.width = 4;
    format.height = 1;
    result.start(format);
    result.putRows(0, 1, rows);
    result.finish();
    return result;
}

struct BackgroundCase : NamedCase<BackgroundCase> {
    int colours;
    bool alpha;
    Background background;
    // Pixels 1 to 3 as the layer gets them.
    std::vector<int> expected;
};

class BackgroundRuleTest : public ::testing::TestWithParam<BackgroundCase> {};

TEST_P(BackgroundRuleTest, WhiteBecomesTheBackgroundAndEdgesAreOpaque) {
    const BackgroundCase& c = GetParam();
    const LayerResult result = resultOfOneRow(c.colours);
    const LayerLayout into{4, 1, c.colours, c.alpha};
    // One byte past the pixels asked for, which must stay as it was.
    std::vector<std::uint8_t> out(c.expected.size() + 1, 77);
    result.writeRow(0, 1, 3, into, c.background, out.data());
    EXPECT_EQ(std::vector<int>(out.begin(), out.end() - 1), c.expected);
    EXPECT_EQ(out.back(), 77);
}

INSTANTIATE_TEST_SUITE_P(
    Layers, BackgroundRuleTest,
    ::testing::Values(
        BackgroundCase{
            "RgbWhite", 3, false, Background::White, {254, 254, 254, 10, 20, 30, 255, 255, 255}},
        BackgroundCase{"RgbAlphaWhite",
                       3,
                       true,
                       Background::White,
                       {254, 254, 254, 255, 10, 20, 30, 255, 255, 255, 255, 255}},
        BackgroundCase{"RgbAlphaTransparent",
                       3,
                       true,
                       Background::Transparent,
                       {254, 254, 254, 255, 10, 20, 30, 255, 255, 255, 255, 0}},
        // A grey result keeps one channel of the pass's red = green = blue.
        BackgroundCase{"GreyWhite", 1, false, Background::White, {254, 10, 255}},
        BackgroundCase{
            "GreyAlphaTransparent", 1, true, Background::Transparent, {254, 255, 10, 255, 255, 0}}),
    caseName);

struct ViewCase : NamedCase<ViewCase> {
    bool alpha;
    Background background;
    std::vector<LayerResult::Span> columns;
    std::vector<LayerResult::Span> rows;
    // The view's rows, each followed in memory by a gap that stays as it was.
    std::vector<std::vector<int>> expected;
};

class ResultViewTest : public ::testing::TestWithParam<ViewCase> {};

TEST_P(ResultViewTest, ZoomedInRepeatsPixelsZoomedOutAveragesThemByOpacity) {
    const ViewCase& c = GetParam();
    const LayerResult result = resultOfOneRow(3);
    const LayerLayout into{4, 1, 3, c.alpha};
    const std::size_t rowBytes = c.columns.size() * into.bytesPerPixel();
    const std::size_t stride = rowBytes + 2;
    std::vector<std::uint8_t> out(stride * c.rows.size(), 77);
    result.writeView(c.columns, c.rows, into, c.background, out.data(), stride);
    for (std::size_t j = 0; j < c.rows.size(); ++j) {
        const auto row = out.begin() + std::ptrdiff_t(j * stride);
        EXPECT_EQ(std::vector<int>(row, row + std::ptrdiff_t(rowBytes)), c.expected[j]) << j;
        EXPECT_EQ(std::vector<int>(row + std::ptrdiff_t(rowBytes), row + std::ptrdiff_t(stride)),
                  std::vector<int>({77, 77}));
    }
}

INSTANTIATE_TEST_SUITE_P(Zooms, ResultViewTest,
                         ::testing::Values(
                             // Two view pixels for each of pixels 1 and 2, two view rows for the
                             // one row.
                             ViewCase{"ZoomedInTwice",
                                      false,
                                      Background::White,
                                      {{1, 2}, {1, 2}, {2, 3}, {2, 3}},
                                      {{0, 1}, {0, 1}},
                                      {{254, 254, 254, 254, 254, 254, 10, 20, 30, 10, 20, 30},
                                       {254, 254, 254, 254, 254, 254, 10, 20, 30, 10, 20, 30}}},
                             ViewCase{"ZoomedOutOnWhite",
                                      false,
                                      Background::White,
                                      {{0, 2}, {2, 4}},
                                      {{0, 1}},
                                      {{255, 255, 255, 133, 138, 143}}},
                             // A transparent pixel adds to the opacity, not to the colour.
                             ViewCase{"ZoomedOutTransparent",
                                      true,
                                      Background::Transparent,
                                      {{0, 2}, {2, 4}},
                                      {{0, 1}},
                                      {{254, 254, 254, 128, 10, 20, 30, 128}}},
                             ViewCase{"WholeRowTransparent",
                                      true,
                                      Background::Transparent,
                                      {{0, 1}, {3, 4}},
                                      {{0, 1}},
                                      {{255, 255, 255, 0, 255, 255, 255, 0}}}),
                         caseName);

// The layer's pixels as a 24-bit picture the plain pass takes: the rows the
// plug-in hands the pass, made here by the rule alone.
Picture pictureOfLayer(const LayerLayout& layout, const std::vector<std::uint8_t>& bytes) {
    return test_pictures::makePicture(layout.width, layout.height, 24, [&](int x, int y) {
        const std::uint8_t* in = bytes.data() + std::size_t(y) * layout.rowBytes() +
                                 std::size_t(x) * layout.bytesPerPixel();
        const int a = layout.alpha ? in[layout.colours] : 255;
        test_pictures::Rgb rgb;
        for (int c = 0; c < 3; ++c)
            rgb[std::size_t(c)] = overWhite(in[layout.colours == 3 ? c : 0], unsigned(a));
        return rgb;
    });
}

// Row y of a layer made from a photo-like picture, its alpha running
// through every value.
void fillLayerRow(LayerEdges& edges, const Picture& photo, int y) {
    const LayerLayout& layout = edges.layout();
    for (int x = 0; x < layout.width; ++x) {
        std::uint8_t* p = edges.sourceRow(y) + std::size_t(x) * layout.bytesPerPixel();
        const ColorValue c = photo.pixel(x, y);
        const int channels[] = {redOf(c), greenOf(c), blueOf(c)};
        for (int i = 0; i < layout.colours; ++i)
            p[i] = std::uint8_t(channels[layout.colours == 3 ? i : 1]);
        if (layout.alpha) p[layout.colours] = std::uint8_t((x * 7 + y * 3) % 256);
    }
}

// The layer's pixels as the plain pass takes them.
Picture sourceOf(const LayerEdges& edges) {
    const LayerLayout& layout = edges.layout();
    std::vector<std::uint8_t> bytes(std::size_t(layout.bytes()));
    for (int y = 0; y < layout.height; ++y)
        std::copy(edges.sourceRow(y), edges.sourceRow(y) + layout.rowBytes(),
                  bytes.begin() + std::ptrdiff_t(std::size_t(y) * layout.rowBytes()));
    return pictureOfLayer(layout, bytes);
}

void expectPlainPass(const LayerEdges& edges, const Picture& source, int depth) {
    const LayerLayout& layout = edges.layout();
    LayerLayout opaque = layout;
    opaque.alpha = false;
    std::vector<std::uint8_t> row(opaque.rowBytes());
    Picture expected(layout.width, layout.height, 24);
    edges::oracle::findEdgesByTheRules(source, expected, depth);
    for (int y = 0; y < layout.height; ++y) {
        edges.result().writeRow(y, 0, layout.width, opaque, Background::White, row.data());
        for (int x = 0; x < layout.width; ++x) {
            const ColorValue e = expected.pixel(x, y);
            const std::uint8_t* got = row.data() + std::size_t(x) * opaque.bytesPerPixel();
            const int want[] = {redOf(e), greenOf(e), blueOf(e)};
            for (int i = 0; i < layout.colours; ++i)
                ASSERT_EQ(got[i], want[i])
                    << "depth " << depth << " at " << x << "," << y << " channel " << i;
        }
    }
}

// Wide enough for the pass to take the rows in several bands.
constexpr int LayerWidth = 96, LayerHeight = 70;

class LayerEdgesTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(LayerEdgesTest, EachDepthDecidedAfreshMatchesThePlainPass) {
    const LayerLayout layout{LayerWidth, LayerHeight, GetParam().colours, GetParam().alpha};
    const Picture photo = test_pictures::photoLike(layout.width, layout.height);
    LayerEdges edges(layout);
    for (int y = 0; y < layout.height; ++y)
        fillLayerRow(edges, photo, y);
    const Picture source = sourceOf(edges);
    // A lower depth after a higher one: nothing of the first may remain.
    for (const int depth : {120, 0, 49}) {
        edges.decide(depth, edges::PassThreads{3, 0, 16});
        expectPlainPass(edges, source, depth);
    }
}

TEST_P(LayerEdgesTest, DecidedWhileTheRowsComeInMatchesThePlainPass) {
    const LayerLayout layout{LayerWidth, LayerHeight, GetParam().colours, GetParam().alpha};
    const Picture photo = test_pictures::photoLike(layout.width, layout.height);
    LayerEdges edges(layout);
    edges.startDeciding(0, edges::PassThreads{3, 0, 16});
    // A row at a time, the pass taking them on its own thread.
    for (int y = 0; y < layout.height; ++y) {
        fillLayerRow(edges, photo, y);
        edges.rowsRead(y + 1);
    }
    edges.finishDeciding();
    expectPlainPass(edges, sourceOf(edges), 0);
}

TEST(LayerEdgesTest, LayerGoneBeforeItsRowsCameStopsThePass) {
    const LayerLayout layout{LayerWidth, LayerHeight, 3, false};
    const Picture photo = test_pictures::photoLike(layout.width, layout.height);
    auto edges = std::make_unique<LayerEdges>(layout);
    edges->startDeciding(49);
    for (int y = 0; y < 20; ++y)
        fillLayerRow(*edges, photo, y);
    edges->rowsRead(20);
    // Returns only once the pass, waiting for the rest, has ended.
    edges.reset();
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayerEdgesTest,
                         ::testing::Values(LayoutCase{"Grey", 1, false},
                                           LayoutCase{"GreyAlpha", 1, true},
                                           LayoutCase{"Rgb", 3, false},
                                           LayoutCase{"RgbAlpha", 3, true}),
                         caseName);

TEST(LayerEdgesTest, LayerTooLargeForTheProcessIsRefusedBeforeItIsTaken) {
    const LayerLayout huge{1 << 30, 1 << 20, 3, true};
    EXPECT_EQ(thrownMessage([&] { LayerEdges edges(huge); }), Error::outOfMemory().message());
}

} // namespace
