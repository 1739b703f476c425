// Rows in pieces: a sink that takes rows whole gathers a row given in
// spans; indices become colours a span at a time for a sink that takes
// spans, whole rows for one that does not, the same colours either way;
// and a relay takes spans only where it hands rows on on the source's
// thread.
#include "RowRelay.h"
#include "Rows.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps its rows, and how they came; takes spans where told to.
class KeepsRows : public RowSink {
public:
    explicit KeepsRows(bool spans = false) : spans_(spans) {}
    void start(const RowFormat& format) override {
        format_ = format;
        rows_.assign(std::size_t(format.height), Bytes(format.rowBytes(), 0));
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        for (int i = 0; i < count; ++i) {
            std::memcpy(rows_.at(std::size_t(y + i)).data(), rows[i], format_.rowBytes());
            pointers.push_back(rows[i]);
        }
        wholeRows += count;
    }
    void finish() override {}
    bool takesSpans(const RowFormat&) const override { return spans_; }
    void putSpan(const RowSpan& span) override {
        if (!spans_) {
            RowSink::putSpan(span);
            return;
        }
        EXPECT_EQ(span.x, filled_) << "a gap or an overlap";
        EXPECT_EQ(span.pixelBytes, format_.bytesPerPixel());
        EXPECT_LE(span.count, RowSpanPixels);
        std::memcpy(rows_.at(std::size_t(span.y)).data() + span.pixelBytes * std::size_t(span.x),
                    span.pixels, span.pixelBytes * std::size_t(span.count));
        filled_ = span.endsRow() ? 0 : span.x + span.count;
        ++spans;
    }

    std::vector<Bytes> rows_;
    std::vector<const std::uint8_t*> pointers;
    int wholeRows = 0;
    int spans = 0;

private:
    const bool spans_;
    RowFormat format_;
    int filled_ = 0;
};

// Hands the rows of width x height bytes to sink whole, or in spans of
// these sizes over and over.
void hand(RowSink& sink, const std::vector<Bytes>& rows, std::size_t pixelBytes,
          const std::vector<int>& pieces) {
    const int width = int(rows.front().size() / pixelBytes);
    for (int y = 0; y < int(rows.size()); ++y) {
        const std::uint8_t* row = rows[std::size_t(y)].data();
        if (pieces.empty()) {
            sink.putRows(y, 1, &row);
            continue;
        }
        for (int x = 0, i = 0; x < width; ++i) {
            const int n = std::min(pieces[std::size_t(i) % pieces.size()], width - x);
            sink.putSpan({y, x, n, width, pixelBytes, row + pixelBytes * std::size_t(x)});
            x += n;
        }
    }
}

TEST(RowSpans, ASinkThatTakesRowsWholeGathersThem) {
    const int width = 10;
    const std::vector<Bytes> rows = {Bytes(30, 7), Bytes(30, 9)};
    KeepsRows sink;
    sink.start(RowFormat{width, 2, 24, RowLayout::Rgb24, {}});
    hand(sink, rows, 3, {3, 1, 4});
    EXPECT_EQ(sink.wholeRows, 2);
    EXPECT_EQ(sink.rows_, rows);
    // A row in one piece goes on as it is, not copied.
    hand(sink, rows, 3, {width});
    EXPECT_EQ(sink.pointers.back(), rows.back().data());
}

TEST(RowSpans, IndicesBecomeTheSameColoursInSpansAsInWholeRows) {
    // Fewer colours than indices: past the table, black.
    std::vector<PaletteColor> palette;
    for (int i = 0; i < 200; ++i)
        palette.push_back({std::uint8_t(i), std::uint8_t(255 - i), std::uint8_t(i * 7)});
    const int span = RowSpanPixels;
    for (const int width : {span - 1, span, span + 1, 2 * span + 3}) {
        std::vector<Bytes> indices(2, Bytes(std::size_t(width)));
        std::vector<Bytes> colours(2, Bytes(3 * std::size_t(width)));
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < width; ++x) {
                const int index = (x * 13 + y * 101) % 256;
                indices[std::size_t(y)][std::size_t(x)] = std::uint8_t(index);
                const PaletteColor c = index < 200 ? palette[std::size_t(index)] : PaletteColor{};
                std::uint8_t* out = colours[std::size_t(y)].data() + 3 * std::size_t(x);
                out[0] = c.red, out[1] = c.green, out[2] = c.blue;
            }
        const RowFormat format{width, 2, 8, RowLayout::Indexed8, palette};
        for (const bool nextTakesSpans : {false, true}) {
            for (const std::vector<int>& pieces : {std::vector<int>{}, {1000}, {span + 7, 3}}) {
                SCOPED_TRACE(::testing::Message()
                             << width << " wide, next takes spans " << nextTakesSpans << ", "
                             << pieces.size() << " sizes of pieces");
                KeepsRows next(nextTakesSpans);
                Rgb24Rows rows(next);
                EXPECT_EQ(rows.takesSpans(format), nextTakesSpans);
                rows.start(format);
                hand(rows, indices, 1, pieces);
                rows.finish();
                EXPECT_TRUE(next.rows_ == colours);
                // Rows wider than a span go on in spans where they can.
                if (nextTakesSpans && width > span) {
                    EXPECT_EQ(next.wholeRows, 0);
                } else {
                    EXPECT_EQ(next.spans, 0);
                }
            }
        }
    }
}

TEST(RowSpans, ARelayTakesSpansOnlyWhereTheRowsStayOnTheSourcesThread) {
    KeepsRows takes(true);
    RowRelay relay(takes);
    // Too narrow for a thread, and too wide.
    EXPECT_TRUE(relay.takesSpans(RowFormat{100, 4, 24, RowLayout::Rgb24, {}}));
    EXPECT_TRUE(relay.takesSpans(RowFormat{3'000'000, 1, 24, RowLayout::Rgb24, {}}));
    EXPECT_FALSE(relay.takesSpans(RowFormat{1000, 4, 24, RowLayout::Rgb24, {}}));
    KeepsRows whole(false);
    RowRelay toWhole(whole);
    EXPECT_FALSE(toWhole.takesSpans(RowFormat{100, 4, 24, RowLayout::Rgb24, {}}));
}

} // namespace
