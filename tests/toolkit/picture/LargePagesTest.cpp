// Large pages are asked for only where the system hands them out without
// stopping: the decision from the texts the system gives.
#include "LargePages.h"

#include "CaseNames.h"

#include <gtest/gtest.h>
#include <string>

namespace {

constexpr std::uint64_t MiB = std::uint64_t(1) << 20;

// A buddyinfo line: free blocks of order 0 to 10 in one zone.
std::string zoneLine(int node, const char* zone, int order9, int order10) {
    return "Node " + std::to_string(node) + ", zone " + zone +
           "   5210   3120   1022    511    200     90     40     12      3 " +
           std::to_string(order9) + " " + std::to_string(order10) + "\n";
}

std::string buddyinfo(int order9, int order10) {
    return zoneLine(0, "     DMA", 0, 3) + zoneLine(0, "   DMA32", 16, 723) +
           zoneLine(0, "  Normal", order9, order10);
}

TEST(LargePages, ChosenWordIsTheBracketedOne) {
    EXPECT_EQ(chosenWord("always [madvise] never\n"), "madvise");
    EXPECT_EQ(chosenWord("always defer [defer+madvise] madvise never"), "defer+madvise");
    EXPECT_EQ(chosenWord("[always] madvise never"), "always");
    EXPECT_EQ(chosenWord("always madvise never"), "");
    EXPECT_EQ(chosenWord("always [madvise"), "");
    EXPECT_EQ(chosenWord(""), "");
}

TEST(LargePages, FreeBlocksCountInTheZonesProcessesUse) {
    // Normal only: 7 blocks of order 9, 5 of order 10 (two large pages each).
    EXPECT_EQ(freeLargePages(buddyinfo(7, 5), 9), 17u);
    // A larger large page: only the order-10 blocks hold one.
    EXPECT_EQ(freeLargePages(buddyinfo(7, 5), 10), 5u);
    // Blocks from order 10 on left out.
    EXPECT_EQ(freeLargePages(buddyinfo(7, 5), 9, 10), 7u);
    EXPECT_EQ(freeLargePages(buddyinfo(7, 5), 9, 9), 0u);
    // Every node, and the Movable zone.
    EXPECT_EQ(freeLargePages(
                  buddyinfo(7, 5) + zoneLine(1, "Normal", 2, 1) + zoneLine(1, "Movable", 1, 0), 9),
              17u + 4u + 1u);
    // A system whose largest order is 8 has no large page free.
    EXPECT_EQ(freeLargePages("Node 0, zone   Normal  1 2 3 4 5 6 7 8 9\n", 9), 0u);
    // What is not a zone's line counts nothing; a line counts up to its
    // first word that is not a number.
    EXPECT_EQ(freeLargePages("Normal 1 1 1 1 1 1 1 1 1 9 9\nNode 0, zone Normal\n"
                             "Node 0, zone Normal 0 0 0 0 0 0 0 0 0 3 x 5\n",
                             9),
              3u);
    EXPECT_EQ(freeLargePages("", 9), 0u);
}

struct DecisionCase : NamedCase<DecisionCase> {
    const char* enabled;
    const char* defrag;
    int handedBackOrder;
    std::string buddyinfo;
    std::uint64_t bytes;
    bool large;
};

class LargePageDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(LargePageDecision, AsksOnlyWhereNothingStalls) {
    const DecisionCase& c = GetParam();
    LargePageSettings settings;
    settings.enabled = c.enabled;
    settings.defrag = c.defrag;
    settings.largePageBytes = 2 * MiB;
    settings.pageBytes = 4096;
    settings.handedBackOrder = c.handedBackOrder;
    EXPECT_EQ(largePagesWithoutStall(c.bytes, settings, c.buddyinfo), c.large);
}

constexpr const char* Madvise = "always [madvise] never";
constexpr const char* Never = "always madvise [never]";
constexpr const char* DefragMadvise = "always defer defer+madvise [madvise] never";
constexpr const char* DefragDeferMadvise = "always defer [defer+madvise] madvise never";
constexpr const char* DefragAlways = "[always] defer defer+madvise madvise never";
constexpr const char* DefragDefer = "always [defer] defer+madvise madvise never";
constexpr const char* DefragNever = "always defer defer+madvise madvise [never]";
constexpr int Kept = LargePageSettings::NoneHandedBack;

// 64 MiB: 32 large pages.
INSTANTIATE_TEST_SUITE_P(
    Settings, LargePageDecision,
    ::testing::Values(
        DecisionCase{"EnoughFree", Madvise, DefragMadvise, Kept, buddyinfo(32, 0), 64 * MiB, true},
        DecisionCase{"OneTooFew", Madvise, DefragMadvise, Kept, buddyinfo(31, 0), 64 * MiB, false},
        DecisionCase{"LargerBlocksCountTwice", Madvise, DefragMadvise, Kept, buddyinfo(20, 6),
                     64 * MiB, true},
        DecisionCase{"OnlyDma32Free", Madvise, DefragMadvise, Kept, buddyinfo(0, 0), 64 * MiB,
                     false},
        DecisionCase{"DeferMadviseNeedsBlocks", Madvise, DefragDeferMadvise, Kept, buddyinfo(0, 0),
                     64 * MiB, false},
        DecisionCase{"DefragAlwaysNeedsBlocks", "[always] madvise never", DefragAlways, Kept,
                     buddyinfo(8, 0), 64 * MiB, false},
        DecisionCase{"EnabledAlwaysWithBlocks", "[always] madvise never", DefragMadvise, Kept,
                     buddyinfo(40, 0), 64 * MiB, true},
        DecisionCase{"DeferNeverStops", Madvise, DefragDefer, Kept, buddyinfo(0, 0), 64 * MiB,
                     true},
        DecisionCase{"DefragNeverNeverStops", Madvise, DefragNever, Kept, "", 64 * MiB, true},
        DecisionCase{"UnknownDefragNeedsBlocks", Madvise, "[sometimes]", Kept, buddyinfo(0, 0),
                     64 * MiB, false},
        DecisionCase{"EnabledNever", Never, DefragDefer, Kept, buddyinfo(100, 100), 64 * MiB,
                     false},
        DecisionCase{"NoSettings", "", "", Kept, buddyinfo(100, 100), 64 * MiB, false},
        DecisionCase{"SmallerThanALargePage", Madvise, DefragDefer, Kept, buddyinfo(100, 100), MiB,
                     false},
        // Free blocks of a large page or more handed back to the host:
        // taking them costs a fault per small page, whatever defrag says.
        DecisionCase{"AllHandedBack", Madvise, DefragDefer, 9, buddyinfo(100, 100), 64 * MiB,
                     false},
        DecisionCase{"LargerHandedBack", Madvise, DefragMadvise, 10, buddyinfo(20, 100), 64 * MiB,
                     false},
        DecisionCase{"EnoughBelowHandedBack", Madvise, DefragDefer, 10, buddyinfo(32, 100),
                     64 * MiB, true}),
    caseName);

TEST(LargePages, NoDecisionWithoutAPowerOfTwoLargePage) {
    LargePageSettings settings{"[madvise]", "[defer]", 3 * MiB, 4096};
    EXPECT_FALSE(largePagesWithoutStall(64 * MiB, settings, buddyinfo(100, 100)));
    settings.largePageBytes = 4096;
    EXPECT_FALSE(largePagesWithoutStall(64 * MiB, settings, buddyinfo(100, 100)));
    settings.pageBytes = 0;
    settings.largePageBytes = 2 * MiB;
    EXPECT_FALSE(largePagesWithoutStall(64 * MiB, settings, buddyinfo(100, 100)));
}

} // namespace
