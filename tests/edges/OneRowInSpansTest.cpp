// A picture one row tall goes through the pass in spans: whatever pieces
// the row comes in, whatever the result takes (spans, whole rows, its own
// place of the row), the row that comes out is the plain pass's, and no
// piece of it handed on is wider than a span.
#include "EdgeOracle.h"
#include "EdgePass.h"
#include "Error.h"
#include "PassVariants.h"
#include "TestPictures.h"
#include "Thrown.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace edges::testing;
using namespace test_pictures;

namespace {

using Bytes = std::vector<std::uint8_t>;

// How the result takes its row.
enum class Takes { Spans, WholeRows, InPlace };

// Keeps the one row it is given, checking that spans follow each other
// without a gap and are no wider than a span (where it takes them).
class RowSinkUnderTest : public RowSink {
public:
    explicit RowSinkUnderTest(Takes takes) : takes_(takes) {}
    void start(const RowFormat& format) override {
        format_ = format;
        row_.assign(format.rowBytes(), 0);
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        EXPECT_EQ(y, 0);
        EXPECT_EQ(count, 1);
        EXPECT_EQ(filled_, 0) << "the row came twice";
        if (rows[0] != row_.data())
            std::memcpy(row_.data(), rows[0], row_.size());
        else
            ++inPlace_;
        filled_ = format_.width;
    }
    bool takesSpans(const RowFormat&) const override { return takes_ == Takes::Spans; }
    void putSpan(const RowSpan& span) override {
        // One that takes none gathers them, as every sink does.
        if (takes_ != Takes::Spans) {
            RowSink::putSpan(span);
            return;
        }
        EXPECT_EQ(span.y, 0);
        EXPECT_EQ(span.x, filled_) << "a gap or an overlap";
        EXPECT_EQ(span.width, format_.width);
        EXPECT_EQ(span.pixelBytes, 3u);
        EXPECT_GT(span.count, 0);
        EXPECT_LE(span.count, RowSpanPixels);
        EXPECT_EQ(span.endsRow(), span.x + span.count == format_.width);
        std::memcpy(row_.data() + 3 * std::size_t(span.x), span.pixels,
                    3 * std::size_t(span.count));
        filled_ = span.x + span.count;
    }
    std::uint8_t* placeOfRow(int y) override {
        return takes_ == Takes::InPlace && y == 0 ? row_.data() : nullptr;
    }
    void finish() override { finished_ = true; }

    const Bytes& row() const { return row_; }
    int filled() const { return filled_; }
    bool finished() const { return finished_; }
    int inPlace() const { return inPlace_; }

private:
    const Takes takes_;
    RowFormat format_;
    Bytes row_;
    int filled_ = 0;
    int inPlace_ = 0;
    bool finished_ = false;
};

// Gives the pass the row in pieces of these sizes, over and over; none: the
// row whole, through putRows().
void feed(edges::EdgePass& pass, const Picture& source, const std::vector<int>& pieces) {
    const int width = source.width();
    pass.start(RowFormat{width, 1, 24, RowLayout::Rgb24, {}});
    const std::uint8_t* row = source.constRow(0);
    if (pieces.empty()) {
        pass.putRows(0, 1, &row);
    } else {
        for (int x = 0, i = 0; x < width; ++i) {
            const int n = std::min(pieces[std::size_t(i) % pieces.size()], width - x);
            pass.putSpan({0, x, n, width, 3, row + 3 * std::size_t(x)});
            x += n;
        }
    }
    pass.finish();
}

Bytes rowOf(const Picture& picture) {
    const std::uint8_t* row = picture.constRow(0);
    return Bytes(row, row + 3 * std::size_t(picture.width()));
}

struct RowKind {
    const char* name;
    ColourAt colourAt;
};

// At depth 10, a pixel found through the white above it, then pixels that
// stay near white and near each other but drift from it: only the colour
// carried from the found pixel marks the third (7 columns a round, so that
// it falls on a span's first column).
Rgb driftAt(int x, int) {
    static const Rgb round[] = {{244, 255, 255}, {250, 255, 255}, {255, 250, 255}, {250, 255, 255},
                                {255, 255, 255}, {255, 255, 255}, {255, 255, 255}};
    return round[x % 7];
}

constexpr int Span = RowSpanPixels;

// At depth 10, on white, a pale pixel found only through the paler one
// beside it, across a border of the spans: left of the first border,
// right of the second.
Rgb acrossBordersAt(int x, int) {
    if (x == Span - 1 || x == 2 * Span) return {250, 255, 255};
    if (x == Span || x == 2 * Span - 1) return {238, 255, 255};
    return {255, 255, 255};
}

// Near-white pixels are found by no neighbour at most depths: the colour
// carried along the row decides them, across every border of the spans.
const std::vector<RowKind> rowKinds = {
    {"drift after a mark", driftAt},
    {"found across a border", acrossBordersAt},
    {"near white", nearWhiteAt},
    {"noise", noisyAt},
    {"slow steps", [](int x, int) { return bowlAt(x % 5000, 0, 5000, 1); }},
    {"photo-like", [](int x, int) { return photoLikeAt(x % 700, 400, 700, 800); }},
};

TEST(OneRowInSpans, GivesThePlainPassWhateverThePiecesAndTheResult) {
    const std::vector<std::vector<int>> feeds = {{}, {1000}, {7, 1, Span, 3}, {Span - 1, 2}};
    for (const int width : {1, 2, 130, Span - 1, Span, Span + 1, 2 * Span + 3}) {
        for (const RowKind& kind : rowKinds) {
            const Picture source = makePicture(width, 1, 24, kind.colourAt);
            for (const int depth : {0, 10, 49, 200, 255, -1}) {
                Picture plain;
                edges::oracle::findEdgesByTheRules(source, plain, depth);
                const Bytes expected = rowOf(plain);
                for (const Takes takes : {Takes::Spans, Takes::WholeRows, Takes::InPlace}) {
                    for (std::size_t f = 0; f < feeds.size(); ++f) {
                        SCOPED_TRACE(::testing::Message()
                                     << width << " wide, " << kind.name << ", depth " << depth
                                     << ", result takes " << int(takes) << ", feed " << f);
                        RowSinkUnderTest result(takes);
                        edges::EdgePass pass(result, depth);
                        feed(pass, source, feeds[f]);
                        EXPECT_TRUE(result.finished());
                        EXPECT_EQ(result.filled(), width);
                        EXPECT_TRUE(result.row() == expected);
                        if (takes == Takes::InPlace && depth >= 0 && depth < 255) {
                            EXPECT_EQ(result.inPlace(), 1) << "made elsewhere and copied";
                        }
                    }
                }
            }
        }
    }
}

TEST(OneRowInSpans, MatchesThePlainPassOnEveryKernel) {
    const int width = 3 * Span + 70;
    const Picture source = makePicture(width, 1, 24, nearWhiteAt);
    for (const int depth : {0, 30, 49}) {
        Picture plain;
        edges::oracle::findEdgesByTheRules(source, plain, depth);
        for (const PassVariant& variant : passVariants()) {
            SCOPED_TRACE(::testing::Message() << "depth " << depth << ", " << variant.name);
            RowSinkUnderTest result(Takes::Spans);
            variant.run([&] {
                edges::EdgePass pass(result, depth, variant.threads);
                feed(pass, source, {Span / 3});
            });
            EXPECT_TRUE(result.row() == rowOf(plain));
        }
    }
}

TEST(OneRowInSpans, PiecesOutOfOrderAreAStreamError) {
    const int width = 100;
    const Picture source = makePicture(width, 1, 24, noisyAt);
    const std::uint8_t* row = source.constRow(0);
    struct Bad {
        const char* name;
        std::vector<RowSpan> spans;
    };
    const std::vector<Bad> bads = {
        {"a gap", {{0, 0, 40, width, 3, row}, {0, 41, 59, width, 3, row + 123}}},
        {"an overlap", {{0, 0, 40, width, 3, row}, {0, 39, 61, width, 3, row + 117}}},
        {"past the row", {{0, 0, 60, width, 3, row}, {0, 60, 41, width, 3, row + 180}}},
        {"a second row", {{0, 0, 100, width, 3, row}, {1, 0, 100, width, 3, row}}},
        {"a row short", {{0, 0, 99, width, 3, row}}},
    };
    for (const Bad& bad : bads) {
        SCOPED_TRACE(bad.name);
        RowSinkUnderTest result(Takes::Spans);
        edges::EdgePass pass(result, 49);
        EXPECT_EQ(thrownMessage([&] {
                      pass.start(RowFormat{width, 1, 24, RowLayout::Rgb24, {}});
                      for (const RowSpan& span : bad.spans)
                          pass.putSpan(span);
                      pass.finish();
                  }),
                  Error::streamRead().message());
    }
}

} // namespace
