// Sinks that hand rows on pass on the place of a row and the starting over
// of the sink after them wherever the rows go on as they are, so that a
// source before them works as it would right before that sink.
#include "RowRelay.h"
#include "Rows.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// Keeps its rows in places of its own and can start over.
class PlacesAndStartsOver : public RowSink {
public:
    void start(const RowFormat& format) override {
        places_.assign(std::size_t(format.height), std::vector<std::uint8_t>(format.rowBytes()));
    }
    void putRows(int, int, const std::uint8_t* const*) override {}
    void finish() override {}
    std::uint8_t* placeOfRow(int y) override { return places_.at(std::size_t(y)).data(); }
    bool canStartOver() const override { return true; }
    void startOver() override { ++startOvers; }

    int startOvers = 0;
    std::vector<std::vector<std::uint8_t>> places_;
};

TEST(RowsPassedOn, PlacesAndStartingOverGoThroughEverySinkBetween) {
    struct Case {
        const char* name;
        RowFormat format;
        std::function<std::unique_ptr<RowSink>(RowSink&)> make;
        // Whether the rows go on as they come, on the source's thread.
        bool asTheyCome;
    };
    const RowFormat rgb{8, 4, 24, RowLayout::Rgb24, {}};
    const RowFormat indexed{8, 4, 8, RowLayout::Indexed8, {{1, 2, 3}}};
    const RowFormat wide{1000, 4, 24, RowLayout::Rgb24, {}};
    const Case cases[] = {
        {"Rgb24 rows as they are", rgb,
         [](RowSink& next) { return std::make_unique<Rgb24Rows>(next); }, true},
        {"indices made colours", indexed,
         [](RowSink& next) { return std::make_unique<Rgb24Rows>(next); }, false},
        {"a relay with rows too narrow for a thread", rgb,
         [](RowSink& next) { return std::make_unique<RowRelay>(next); }, true},
        {"a relay to a thread of its own", wide,
         [](RowSink& next) { return std::make_unique<RowRelay>(next); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlacesAndStartsOver last;
        const std::unique_ptr<RowSink> between = c.make(last);
        EXPECT_TRUE(between->canStartOver());
        between->start(c.format);
        if (c.asTheyCome) {
            EXPECT_EQ(between->placeOfRow(3), last.placeOfRow(3));
        } else {
            EXPECT_EQ(between->placeOfRow(3), nullptr);
        }
        between->startOver();
        between->finish();
        EXPECT_EQ(last.startOvers, 1);
    }
}

} // namespace
