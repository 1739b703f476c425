// The pass from rows to rows, as a reader feeds it and a writer takes its
// result: rows given in bands of any size come out once each, in order,
// equal to the plain pass; and a row comes out as soon as it is final, so
// that a picture streams through without being held whole.
#include "ChildProcess.h"
#include "EdgeOracle.h"
#include "EdgePass.h"
#include "Error.h"
#include "FindEdges.h"
#include "Memory.h"
#include "PassVariants.h"
#include "PictureRows.h"
#include "TestPictures.h"
#include "Thrown.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

using namespace edges::testing;
using namespace test_pictures;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps what it is given, checks the order, and notes how many source rows
// had gone in when each result row came out; where it can start over, as a
// writer into a file can, forgets the rows then.
class RecordingSink : public RowSink {
public:
    explicit RecordingSink(const int& rowsGiven, bool canStartOver = false)
        : rowsGiven_(rowsGiven), canStartOver_(canStartOver) {}
    void start(const RowFormat& format) override {
        EXPECT_FALSE(started_) << "started twice";
        started_ = true;
        format_ = format;
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        EXPECT_TRUE(started_);
        EXPECT_EQ(y, int(rows_.size())) << "rows out of order";
        for (int i = 0; i < count; ++i) {
            rows_.emplace_back(rows[i], rows[i] + format_.rowBytes());
            givenWhenOut_.push_back(rowsGiven_);
        }
    }
    void finish() override {
        EXPECT_FALSE(finished_) << "finished twice";
        finished_ = true;
    }
    bool canStartOver() const override { return canStartOver_; }
    void startOver() override {
        EXPECT_TRUE(canStartOver_);
        EXPECT_FALSE(finished_);
        rows_.clear();
        givenWhenOut_.clear();
        ++startOvers_;
    }

    const RowFormat& format() const { return format_; }
    const std::vector<Bytes>& rows() const { return rows_; }
    // Source rows given when result row y came out.
    int givenWhenOut(int y) const { return givenWhenOut_.at(std::size_t(y)); }
    bool finished() const { return finished_; }
    int startOvers() const { return startOvers_; }

private:
    const int& rowsGiven_;
    const bool canStartOver_;
    int startOvers_ = 0;
    bool started_ = false;
    bool finished_ = false;
    RowFormat format_;
    std::vector<Bytes> rows_;
    std::vector<int> givenWhenOut_;
};

// Keeps the result's rows in places of its own, as a picture does, and
// counts the rows it is handed from elsewhere.
class PlacingSink : public RowSink {
public:
    void start(const RowFormat& format) override {
        format_ = format;
        rows_.assign(std::size_t(std::max(format.height, 0)), Bytes(format.rowBytes(), 0));
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        EXPECT_EQ(y, next_) << "rows out of order";
        for (int i = 0; i < count; ++i) {
            Bytes& place = rows_.at(std::size_t(y + i));
            if (rows[i] == place.data()) continue;
            std::copy_n(rows[i], place.size(), place.begin());
            ++copies_;
        }
        next_ = y + count;
    }
    void finish() override { EXPECT_EQ(next_, format_.height) << "rows missing"; }
    std::uint8_t* placeOfRow(int y) override { return rows_.at(std::size_t(y)).data(); }
    const std::vector<Bytes>& rows() const { return rows_; }
    int copies() const { return copies_; }

private:
    RowFormat format_;
    std::vector<Bytes> rows_;
    int next_ = 0;
    int copies_ = 0;
};

// Runs the pass on the picture's rows, given band rows at a time.
void runPass(const Picture& picture, int depth, int band, RowSink& sink, int& given,
             std::uint64_t roomToGrow = NoMemoryCap, const edges::PassThreads& threads = {}) {
    edges::EdgePass pass(sink, depth, threads);
    RowFormat format{picture.width(), picture.height(), 24, RowLayout::Rgb24, {}};
    format.roomToGrow = roomToGrow;
    pass.start(format);
    std::vector<const std::uint8_t*> rows;
    for (int y = 0; y < picture.height(); y += band) {
        const int n = std::min(band, picture.height() - y);
        rows.clear();
        for (int i = 0; i < n; ++i)
            rows.push_back(picture.constRow(y + i));
        given = y + n;
        pass.putRows(y, n, rows.data());
    }
    pass.finish();
}

// Whether the rows a sink holds are the expected picture's, one for each of
// its rows; names the rows that differ.
::testing::AssertionResult sameRows(const std::vector<Bytes>& rows, const Picture& expected) {
    if (int(rows.size()) != expected.height())
        return ::testing::AssertionFailure()
               << rows.size() << " rows, expected " << expected.height();
    std::vector<int> differing;
    for (int y = 0; y < expected.height(); ++y) {
        const Bytes& row = rows[std::size_t(y)];
        if (!std::equal(row.begin(), row.end(), expected.constRow(y))) differing.push_back(y);
    }
    if (differing.empty()) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure();
    failure << differing.size() << " rows differ:";
    for (const int y : differing)
        failure << " " << y;
    return failure;
}

Picture withWhiteTop(Picture picture, int rows, ColorValue top = colorValue(255, 255, 255)) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, top);
    return picture;
}

// Each row of the picture times times, top first.
Picture repeatingRows(const Picture& picture, int times) {
    Picture repeated(picture.width(), picture.height() * times, 24);
    for (int y = 0; y < repeated.height(); ++y)
        std::memcpy(repeated.row(y), picture.constRow(y / times), 3 * std::size_t(picture.width()));
    return repeated;
}

struct RowsCase {
    const char* name;
    Picture picture;
};

std::vector<RowsCase> rowsCases() {
    return {
        {"photo-like", photoLike(97, 61)},
        {"white above", withWhiteTop(photoLike(70, 40), 15)},
        {"near-white grey above", withWhiteTop(photoLike(70, 40), 12, colorValue(250, 250, 250))},
        {"near white, heads to the bottom", makePicture(80, 50, 24, nearWhiteAt)},
        {"near white of one colour", uniform(70, 30, {250, 248, 240})},
        {"bowl: heads of slow steps",
         makePicture(66, 45, 24, [](int x, int y) { return bowlAt(x, y, 66, 45); })},
        {"rows repeated",
         repeatingRows(withWhiteTop(photoLike(40, 12), 4, colorValue(240, 250, 250)), 7)},
        {"noise, rows repeated", repeatingRows(makePicture(35, 9, 24, noisyAt), 5)},
        {"one pixel", photoLike(1, 1)},
        {"one row", photoLike(130, 1)},
        {"one column, near white", makePicture(1, 70, 24, nearWhiteAt)},
        {"one column of one colour", uniform(1, 40, {250, 250, 250})},
    };
}

TEST(PassOnRows, GivesThePlainPassRowsOnceInOrderWhateverTheBands) {
    for (const RowsCase& c : rowsCases()) {
        const Picture& picture = c.picture;
        for (const int depth : {-1, 0, 49, 200, 255}) {
            Picture expected;
            edges::oracle::findEdgesByTheRules(picture, expected, depth);
            for (const PassVariant& variant : passVariants()) {
                for (const int band : {1, 3, 16, 1000}) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.name << ", depth " << depth << ", bands of " << band << ", "
                                 << variant.name);
                    int given = 0;
                    RecordingSink sink(given);
                    variant.run([&] {
                        runPass(picture, depth, band, sink, given, NoMemoryCap, variant.threads);
                    });
                    EXPECT_TRUE(sink.finished());
                    EXPECT_EQ(sink.format().width, picture.width());
                    EXPECT_EQ(sink.format().height, picture.height());
                    EXPECT_EQ(sink.format().layout, RowLayout::Rgb24);
                    ASSERT_EQ(int(sink.rows().size()), picture.height());
                    EXPECT_TRUE(sameRows(sink.rows(), expected));

                    // Where the result can start over, rows that would wait
                    // go on with the heads guessed, and again if a guess
                    // was wrong.
                    RecordingSink restarting(given, true);
                    variant.run([&] {
                        runPass(picture, depth, band, restarting, given, NoMemoryCap,
                                variant.threads);
                    });
                    EXPECT_LE(restarting.startOvers(), 1);
                    ASSERT_EQ(int(restarting.rows().size()), picture.height());
                    EXPECT_TRUE(sameRows(restarting.rows(), expected))
                        << "after " << restarting.startOvers() << " start-overs";

                    // Where the result keeps its rows, the pass makes them
                    // there, those that wait too.
                    PlacingSink placing;
                    variant.run([&] {
                        runPass(picture, depth, band, placing, given, NoMemoryCap, variant.threads);
                    });
                    if (depth >= 0 && depth < 255) {
                        EXPECT_EQ(placing.copies(), 0);
                    }
                    EXPECT_TRUE(sameRows(placing.rows(), expected)) << "placed";
                }
            }
        }
    }
}

// Rows of over a mebibyte go a row at a time: a round is one row, and the
// last row is decided on its own, into each kind of result.
TEST(PassOnRows, RowsOfOverAMebibyteGiveThePlainPass) {
    const Picture pictures[] = {photoLike(350000, 3),
                                withWhiteTop(photoLike(350000, 4), 2, colorValue(250, 250, 250))};
    for (const Picture& picture : pictures) {
        Picture expected;
        edges::oracle::findEdgesByTheRules(picture, expected, 49);
        for (const int threads : {1, 3}) {
            for (const int band : {1, 3}) {
                SCOPED_TRACE(::testing::Message() << picture.height() << " rows, " << threads
                                                  << " threads, bands of " << band);
                const edges::PassThreads on{threads, 0, int(edges::kernels::BlockPixels)};
                int given = 0;
                RecordingSink streamed(given);
                RecordingSink restarting(given, true);
                PlacingSink placing;
                runPass(picture, 49, band, streamed, given, NoMemoryCap, on);
                runPass(picture, 49, band, restarting, given, NoMemoryCap, on);
                runPass(picture, 49, band, placing, given, NoMemoryCap, on);
                ASSERT_EQ(int(streamed.rows().size()), picture.height());
                ASSERT_EQ(int(restarting.rows().size()), picture.height());
                EXPECT_TRUE(sameRows(streamed.rows(), expected)) << "streamed";
                EXPECT_TRUE(sameRows(restarting.rows(), expected)) << "restarting";
                EXPECT_TRUE(sameRows(placing.rows(), expected)) << "placed";
            }
        }
    }
}

// What waits is counted as it grows: past the room a claim leaves, the pass
// fails with "Out of memory" as soon as the next piece does not fit.
TEST(PassOnRows, WaitingPastTheRoomToGrowIsOutOfMemory) {
    // Near-white noise that no neighbour marks at depth 49: every column's
    // head reaches the bottom, and every pixel waits, a few bytes each.
    const Picture heads = makePicture(300, 400, 24, [](int x, int y) {
        const std::uint32_t h = hashAt(x, y, 5);
        return Rgb{220 + int(h % 36), 225 + int((h >> 8) % 31), 230 + int((h >> 16) % 26)};
    });
    int given = 0;
    RecordingSink roomy(given);
    EXPECT_NO_THROW(runPass(heads, 49, 16, roomy, given, std::uint64_t(64) << 20));
    EXPECT_EQ(int(roomy.rows().size()), heads.height());
    for (const int threads : {1, 3})
        for (const bool placed : {false, true}) {
            SCOPED_TRACE(::testing::Message()
                         << (placed ? "placed" : "not placed") << ", " << threads << " threads");
            RecordingSink recording(given);
            PlacingSink placing;
            RowSink& sink = placed ? static_cast<RowSink&>(placing) : recording;
            EXPECT_EQ(thrownMessage([&] {
                          runPass(heads, 49, 16, sink, given, 200 << 10,
                                  {threads, 0, int(edges::kernels::BlockPixels)});
                      }),
                      QStringLiteral("Out of memory"));
            // It stopped while the rows were still coming.
            EXPECT_LT(given, heads.height());
            EXPECT_TRUE(recording.rows().empty());
        }
}

// A row is final once the row below it is in, unless a column above it still
// waits for the colour carried in from the column before: its first pixel
// marked through a neighbour lies lower down, and a pixel above that one is
// not white. Final rows go out a band at a time, a band being a mebibyte of
// rows (4096 at most); held rows at the end. The pictures are wide, so that
// a band is a few of their rows, or taller than a band. The first column
// never waits: white is carried into it.
TEST(PassOnRows, HandsOutEachRowABandAfterItIsFinal) {
    struct Case {
        const char* name;
        Picture picture;
        // The first row held back until the end; -1 when none is.
        int firstHeld;
    };
    const Picture photo = photoLike(12000, 150);
    const Case cases[] = {
        {"photo-like: every column marked in the top row", photo, -1},
        {"pure white above: white whatever is carried", withWhiteTop(photo, 40), -1},
        {"near-white grey above: waits", withWhiteTop(photo, 30, colorValue(250, 250, 250)), 0},
        {"one column, near white", makePicture(1, 10000, 24, nearWhiteAt), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int height = c.picture.height();
        const int band = std::min((1 << 20) / (3 * c.picture.width()), 4096);
        int given = 0;
        RecordingSink sink(given);
        runPass(c.picture, 49, 1, sink, given);
        for (int y = 0; y < height; ++y) {
            const bool held = c.firstHeld >= 0 && y >= c.firstHeld;
            if (held) {
                EXPECT_EQ(sink.givenWhenOut(y), height) << "row " << y;
            } else {
                // Row y needs row y + 1, and waits for a band at most.
                EXPECT_LE(sink.givenWhenOut(y), std::min(y + 1 + band, height)) << "row " << y;
            }
        }
    }
}

// A result that can start over gets the rows that would wait a band after
// they are decided, with the heads guessed as a bright sky over a darker
// ground settles them: once where the guess holds, and again, settled, at
// the end where it does not (a near-white grey all the way down, whose
// columns carry no colour into the next).
TEST(PassOnRows, GuessesTheHeadsWhereTheResultCanStartOver) {
    const int width = 12000, height = 150;
    const int band = (1 << 20) / (3 * width);
    const Picture skyOverGround = makePicture(width, height, 24, [](int x, int y) {
        if (y < 40) return Rgb{250, 250, 250 - (x / 700) % 2 * 3};
        return Rgb{30 + x % 40, 60 + y % 30, 90};
    });
    struct Case {
        const char* name;
        Picture picture;
        int startOvers;
    };
    const Case cases[] = {
        {"sky over the ground: guessed right", skyOverGround, 0},
        {"near-white grey to the bottom: guessed wrong", uniform(width, height, {250, 250, 250}),
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Picture expected;
        edges::oracle::findEdgesByTheRules(c.picture, expected, 49);
        int given = 0;
        RecordingSink sink(given, true);
        runPass(c.picture, 49, 1, sink, given, NoMemoryCap, {3, 0, 512});
        EXPECT_EQ(sink.startOvers(), c.startOvers);
        ASSERT_EQ(int(sink.rows().size()), height);
        EXPECT_TRUE(sameRows(sink.rows(), expected));
        if (c.startOvers == 0) {
            for (int y = 0; y < height; ++y)
                EXPECT_LE(sink.givenWhenOut(y), std::min(y + 1 + band, height)) << "row " << y;
        }
    }
}

TEST(PassOnRows, TakesRgbRowsOnly) {
    int given = 0;
    RecordingSink sink(given);
    edges::EdgePass pass(sink, 49);
    EXPECT_THROW(pass.start(RowFormat{4, 4, 8, RowLayout::Indexed8, {}}), Error);
}

// The window program's pass asks for the memory of its new picture and of
// the pass before it starts, and works into a picture of its own: in a
// process that cannot have that memory, or that runs out of it while the
// rows that wait for the heads grow, the pass fails with "Out of memory"
// and the result is as it was.
TEST(PassOnRows, MemoryThatIsNotThereLeavesTheResultAsItWas) {
    struct Case {
        const char* name;
        Picture source;
        // Address space beyond what the process holds.
        std::uint32_t room;
    };
    const Case cases[] = {
        {"before the pass", photoLike(3000, 2000), 8u << 20},
        // Near-white noise no neighbour marks: every pixel waits, about 4
        // bytes each, 12 MB in all; room for the new picture (9 MB), the
        // pass and a few MB more.
        {"while the pass holds rows back",
         makePicture(
             2000, 1500, 24,
             [](int x, int y) {
                 const std::uint32_t h = hashAt(x, y, 5);
                 return Rgb{220 + int(h % 36), 225 + int((h >> 8) % 31), 230 + int((h >> 16) % 26)};
             }),
         14u << 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int status = test_support::exitStatusInChild([&] {
            Picture result(2, 3, 24);
            result.setPixel(1, 2, colorValue(1, 2, 3));
            int notifications = 0;
            result.setOnChange([&] { ++notifications; });
            if (!test_support::limitAddressSpaceToRoomFor(c.room)) return 10;
            const std::optional<Error> error =
                caughtError([&] { findEdges(c.source, result, 49); });
            if (!error) return 1;
            if (error->message() != QStringLiteral("Out of memory")) return 2;
            if (result.width() != 2 || result.height() != 3 ||
                result.pixel(1, 2) != colorValue(1, 2, 3) || notifications != 0)
                return 3;
            return 0;
        });
        EXPECT_EQ(status, 0) << "1: no failure, 2: another failure, 3: result changed";
    }
}

} // namespace
