// The pass from rows to rows, as a reader feeds it and a writer takes its
// result: rows given in bands of any size come out once each, in order,
// equal to the plain pass; and a row comes out as soon as it is final, so
// that a picture streams through without being held whole.
#include "EdgeOracle.h"
#include "EdgePass.h"
#include "EdgeTestPictures.h"
#include "Error.h"
#include "FindEdges.h"
#include "PictureRows.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace edges::testing;

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps what it is given, checks the order, and notes how many source rows
// had gone in when each result row came out.
class RecordingSink : public RowSink {
public:
    explicit RecordingSink(const int& rowsGiven) : rowsGiven_(rowsGiven) {}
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

    const RowFormat& format() const { return format_; }
    const std::vector<Bytes>& rows() const { return rows_; }
    // Source rows given when result row y came out.
    int givenWhenOut(int y) const { return givenWhenOut_.at(std::size_t(y)); }
    bool finished() const { return finished_; }

private:
    const int& rowsGiven_;
    bool started_ = false;
    bool finished_ = false;
    RowFormat format_;
    std::vector<Bytes> rows_;
    std::vector<int> givenWhenOut_;
};

// Runs the pass on the picture's rows, given band rows at a time.
void runPass(const Picture& picture, int depth, int band, RecordingSink& sink, int& given) {
    edges::EdgePass pass(sink, depth);
    pass.start(RowFormat{picture.width(), picture.height(), 24, RowLayout::Rgb24, {}});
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

Picture withWhiteTop(Picture picture, int rows, ColorValue top = colorValue(255, 255, 255)) {
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, top);
    return picture;
}

struct RowsCase {
    const char* name;
    Picture picture;
};

TEST(PassOnRows, GivesThePlainPassRowsOnceInOrderWhateverTheBands) {
    const RowsCase cases[] = {
        {"photo-like", photoLike(97, 61)},
        {"white above", withWhiteTop(photoLike(70, 40), 15)},
        {"near white, heads to the bottom", makePicture(80, 50, 24, nearWhiteAt)},
        {"one pixel", photoLike(1, 1)},
        {"one row", photoLike(130, 1)},
    };
    for (const RowsCase& c : cases) {
        const Picture& picture = c.picture;
        for (const int depth : {-1, 0, 49, 200, 255}) {
            Picture expected;
            edges::oracle::findEdgesByTheRules(picture, expected, depth);
            for (const int band : {1, 3, 16, 1000}) {
                SCOPED_TRACE(::testing::Message()
                             << c.name << ", depth " << depth << ", bands of " << band);
                int given = 0;
                RecordingSink sink(given);
                runPass(picture, depth, band, sink, given);
                EXPECT_TRUE(sink.finished());
                EXPECT_EQ(sink.format().width, picture.width());
                EXPECT_EQ(sink.format().height, picture.height());
                EXPECT_EQ(sink.format().layout, RowLayout::Rgb24);
                ASSERT_EQ(int(sink.rows().size()), picture.height());
                for (int y = 0; y < picture.height(); ++y) {
                    const std::uint8_t* row = expected.constRow(y);
                    EXPECT_TRUE(std::equal(sink.rows()[std::size_t(y)].begin(),
                                           sink.rows()[std::size_t(y)].end(), row))
                        << "row " << y;
                }
            }
        }
    }
}

// A row is final once the row below it is in, unless a column above it still
// waits for the colour carried in from the column before: its first pixel
// marked through a neighbour lies lower down, and a pixel above that one is
// not white. Final rows go out a band at a time; held rows at the end.
TEST(PassOnRows, HandsOutEachRowABandAfterItIsFinal) {
    struct Case {
        const char* name;
        Picture picture;
        // The first row held back until the end; -1 when none is.
        int firstHeld;
    };
    Picture grey = withWhiteTop(photoLike(50, 40), 10, colorValue(250, 250, 250));
    const Case cases[] = {
        {"photo-like: every column marked in the top row", photoLike(90, 70), -1},
        {"pure white above: white whatever is carried", withWhiteTop(photoLike(90, 70), 20), -1},
        {"near-white grey above: waits", grey, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int given = 0;
        RecordingSink sink(given);
        runPass(c.picture, 49, 1, sink, given);
        const int height = c.picture.height();
        for (int y = 0; y < height; ++y) {
            const bool held = c.firstHeld >= 0 && y >= c.firstHeld;
            if (held) {
                EXPECT_EQ(sink.givenWhenOut(y), height) << "row " << y;
            } else {
                // Row y needs row y + 1, and waits for a band at most.
                EXPECT_LE(sink.givenWhenOut(y), std::min(y + 1 + RowsPerBand, height))
                    << "row " << y;
            }
        }
    }
}

TEST(PassOnRows, TakesRgbRowsOnly) {
    int given = 0;
    RecordingSink sink(given);
    edges::EdgePass pass(sink, 49);
    EXPECT_THROW(pass.start(RowFormat{4, 4, 8, RowLayout::Indexed8, {}}), Error);
}

// The window program's pass asks for the memory of the result and of the
// pass before it changes the result: in a process that cannot have it, the
// pass fails with "Out of memory" and the result is as it was.
TEST(PassOnRows, MemoryThatIsNotThereLeavesTheResultAsItWas) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const Picture source = photoLike(3000, 2000);
        Picture result(2, 3, 24);
        result.setPixel(1, 2, colorValue(1, 2, 3));
        // Room for a few megabytes more than the process holds now.
        unsigned long long pages = 0;
        std::FILE* statm = std::fopen("/proc/self/statm", "r");
        if (!statm || std::fscanf(statm, "%llu", &pages) != 1) ::_exit(10);
        std::fclose(statm);
        const rlim_t room = rlim_t(pages) * rlim_t(::sysconf(_SC_PAGESIZE)) + (8u << 20);
        const rlimit limit{room, room};
        if (::setrlimit(RLIMIT_AS, &limit) != 0) ::_exit(11);
        try {
            findEdges(source, result, 49);
            ::_exit(1);
        } catch (const Error& e) {
            if (e.message() != QStringLiteral("Out of memory")) ::_exit(2);
        }
        if (result.width() != 2 || result.height() != 3 ||
            result.pixel(1, 2) != colorValue(1, 2, 3))
            ::_exit(3);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no failure, 2: another failure, 3: result changed";
}

} // namespace
