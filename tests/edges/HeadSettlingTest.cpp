// The settling of the heads alone, over hand-made columns: the colour
// carried runs from column to column across strips, in a run only its first
// pixel is marked, and only what the rows given out lack comes back.
#include "HeadSettling.h"

#include <gtest/gtest.h>
#include <ostream>
#include <utility>
#include <vector>

namespace edges {

void PrintTo(const HeadMark& mark, std::ostream* out) {
    *out << "{y " << mark.y << ", x " << mark.x << ", " << std::hex << mark.color << std::dec
         << "}";
}

} // namespace edges

namespace {

using namespace edges;

struct Column {
    // Runs of the head, top first: colour and length.
    std::vector<std::pair<PackedColor, std::uint32_t>> runs;
    // Found below its head, and then LastEdgeColor at its bottom.
    bool found = false;
    PackedColor last = 0;
};

// A strip of hand-made columns, as the settling sees a strip.
struct Strip {
    int first;
    std::vector<Column> columns;

    int x0() const { return first; }
    int count() const { return int(columns.size()); }
    template <class Visit> void forEachRun(int x, const Visit& visit) const {
        for (const auto& [color, length] : columns[std::size_t(x)].runs)
            visit(color, length);
    }
    bool found(int x) const { return columns[std::size_t(x)].found; }
    PackedColor lastColor(int x) const { return columns[std::size_t(x)].last; }
};

const PackedColor Grey250 = packColor(250, 250, 250);
const PackedColor Grey200 = packColor(200, 200, 200);
const PackedColor Dark = packColor(30, 40, 50);

TEST(HeadSettling, MarksWhatTheRowsGivenOutLack) {
    struct Case {
        const char* name;
        std::vector<Strip> strips;
        int depth;
        HeadsShown shown;
        std::vector<HeadMark> marks;
    };
    const Case cases[] = {
        {"the first column is settled as its rows are decided: nothing comes back",
         {{0, {{{{Grey250, 5}, {Dark, 2}}}}}},
         3,
         {0, false},
         {}},
        {"the colour found in one strip's last column goes into the next strip",
         {{0, {{{}, true, Dark}}}, {1, {{{{Grey250, 5}}, true, Dark}}}},
         49,
         {0, false},
         {{0, 1, Grey250}}},
        {"a column never found passes on what its own walk left",
         {{0, {{{{Dark, 4}}}}}, {1, {{{{Grey250, 3}}}}}},
         49,
         {0, false},
         {{0, 1, Grey250}}},
        {"each run that differs from the last marked, by row then column",
         {{0, {{{}, true, PackedWhite}}},
          {1, {{{{Grey250, 4}, {Grey200, 3}}}, {{{Grey200, 1}, {Dark, 2}}}}}},
         3,
         {0, false},
         {{0, 1, Grey250}, {1, 2, Dark}, {4, 1, Grey200}}},
        {"rows above the first held are final already",
         {{0, {{{}, true, PackedWhite}}},
          {1, {{{{Grey250, 4}, {Grey200, 3}}}, {{{Grey200, 1}, {Dark, 2}}}}}},
         3,
         {2, false},
         {{4, 1, Grey200}}},
        {"a white pixel marked shows nothing",
         {{0, {{{}, true, Dark}, {{{PackedWhite, 3}, {Grey250, 2}}}}}},
         3,
         {0, false},
         {{3, 1, Grey250}}},
        {"guessed right: nothing comes back",
         {{0, {{{}, true, Dark}}}, {1, {{{{Grey250, 5}, {Dark, 2}}, true, Dark}}}},
         49,
         {0, true},
         {}},
        {"guessed wrong: the guess comes back white",
         {{0, {{{}, true, Grey250}}}, {1, {{{{Grey250, 5}, {Dark, 2}}, true, Dark}}}},
         49,
         {0, true},
         {{0, 1, PackedWhite}}},
        {"the first column is never guessed wrong",
         {{0, {{{{Grey250, 5}, {Dark, 2}}, true, Dark}}}},
         3,
         {0, true},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<const Strip*> strips;
        for (const Strip& strip : c.strips)
            strips.push_back(&strip);
        MemoryAccount account(NoMemoryCap);
        EXPECT_EQ(settleHeads(strips, c.depth, c.shown, account), c.marks);
    }
}

} // namespace
