// The pass from rows to rows, as a mapped bitmap file uses it: rows bottom
// up (a negative stride), channels as B, G, R, rows read through a callback,
// the result handed out row by row. Every row must come out once as final,
// and the pixels must be those of the pass over pictures.
#include "EdgeOracle.h"
#include "EdgePass.h"
#include "EdgeTestPictures.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <vector>

using namespace edges::testing;

namespace {

using Bytes = std::vector<unsigned char>;

// The picture as a bitmap file holds it: bottom row first, B, G, R.
Bytes bottomUpBgr(const Picture& picture) {
    const int width = picture.width();
    Bytes bytes;
    // Rows are packed without padding, so picture row y starts at byte (height - 1 - y) * width *
    // 3. For a picture of 97 by 61, row 60 starts at 0 and row 0 at 60 * 291 = 17460.
    for (int y = picture.height() - 1; y >= 0; --y) {
        const unsigned char* row = picture.constRow(y);
        for (int x = 0; x < width; ++x)
            bytes.insert(bytes.end(), {row[3 * x + 2], row[3 * x + 1], row[3 * x]});
    }
    return bytes;
}

// Keeps what it is given and checks the rules of the hand-over.
class RecordingRows : public edges::ResultRows {
public:
    // An entry of rows that is still empty means that the row has not come yet. This works because
    // the pictures here are at least one pixel wide, so a row that came has bytes.
    RecordingRows(int width, int height) : rowBytes_(std::size_t(width) * 3), rows(height) {}
    void putFinal(int y, const unsigned char* row) override {
        // at() throws for a row number outside the picture, so the unchecked index further down is
        // not reached with one.
        EXPECT_TRUE(rows.at(std::size_t(y)).empty()) << "row " << y << " came twice";
        EXPECT_EQ(held_.count(y), 0u) << "row " << y << " was held";
        rows[std::size_t(y)].assign(row, row + rowBytes_);
    }
    void putHeld(int y, const unsigned char* row) override {
        EXPECT_TRUE(rows.at(std::size_t(y)).empty()) << "row " << y << " came twice";
        EXPECT_EQ(held_.count(y), 0u) << "row " << y << " held twice";
        held_[y].assign(row, row + rowBytes_);
    }
    unsigned char* held(int y) override {
        EXPECT_EQ(held_.count(y), 1u) << "row " << y << " changed after it was final";
        // The pass changes the kept copy through this pointer. Nodes of a std::map stay where they
        // are, so the pointer holds while other rows are added or released, until release(y)
        // erases this one.
        return held_[y].data();
    }
    void release(int y) override {
        EXPECT_EQ(held_.count(y), 1u) << "row " << y << " released but not held";
        // The row is final from here on: its bytes move to rows, so a second hand-over of y is
        // noticed there, and a later held(y) finds no entry.
        rows.at(std::size_t(y)) = held_[y];
        held_.erase(y);
    }
    bool allHandedOver() const { return held_.empty(); }

private:
    std::size_t rowBytes_;
    std::map<int, Bytes> held_;

public:
    // Indexed by picture row, 0 at the top, with the bytes of a row as B, G, R.
    std::vector<Bytes> rows;
};

struct RowsCase {
    const char* name;
    Picture picture;
};

TEST(PixelRows, GiveThePicturesPassRowByRowFinalOnce) {
    Picture whiteTop = photoLike(70, 40);
    for (int y = 0; y < 15; ++y)
        for (int x = 0; x < 70; ++x)
            whiteTop.setPixel(x, y, colorValue(255, 255, 255));
    const RowsCase cases[] = {
        {"photo-like", photoLike(97, 61)},
        {"white above, held rows", whiteTop},
        {"near white, never resolved", makePicture(80, 50, 24, nearWhiteAt)},
        {"one pixel", photoLike(1, 1)},
    };
    for (const RowsCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Picture& picture = c.picture;
        const int width = picture.width(), height = picture.height();
        const Bytes file = bottomUpBgr(picture);
        // Signed, so that -stride below is a true negative step.
        const std::ptrdiff_t stride = std::ptrdiff_t(width) * 3;
        for (const bool throughCallback : {false, true}) {
            for (const int depth : {0, 49, 200, 255}) {
                SCOPED_TRACE(::testing::Message()
                             << "depth " << depth << (throughCallback ? ", read rows" : ""));
                // first points at the last row in memory, which is the top of the picture, and the
                // negative stride walks back from there. At 70 by 40 the stride is 210: row 0
                // starts at byte 39 * 210 = 8190 and row 39 at byte 0.
                edges::PixelRows rows{
                    file.data() + (height - 1) * stride, -stride, width, height, {}};
                int rowsRead = 0;
                if (throughCallback) {
                    // Takes its bytes from the same memory as the direct case, so both ways must
                    // give the same result, and counts the rows asked for.
                    rows.readRows = [&](int y, int count, unsigned char* const* into) {
                        for (int i = 0; i < count; ++i)
                            std::memcpy(into[i], rows.first + (y + i) * rows.stride,
                                        std::size_t(stride));
                        rowsRead += count;
                    };
                }
                RecordingRows result(width, height);
                edges::findEdges(rows, result, depth);
                EXPECT_TRUE(result.allHandedOver());

                Picture expected;
                edges::oracle::findEdgesByTheRules(picture, expected, depth);
                const Bytes expectedFile = bottomUpBgr(expected);
                for (int y = 0; y < height; ++y) {
                    // Has to stop the test here: std::equal below runs over the length of the
                    // result row, so an empty row would pass as equal.
                    ASSERT_EQ(result.rows[std::size_t(y)].size(), std::size_t(stride))
                        << "row " << y << " never came";
                    EXPECT_TRUE(std::equal(result.rows[std::size_t(y)].begin(),
                                           result.rows[std::size_t(y)].end(),
                                           expectedFile.begin() + (height - 1 - y) * stride))
                        << "row " << y;
                }
                // Below depth 255 the rows asked for must add up to the height, so reading rows
                // again for a second look would show. At 255 the count is left open.
                if (throughCallback && depth < 255) {
                    EXPECT_EQ(rowsRead, height);
                }
            }
        }
    }
}

} // namespace
