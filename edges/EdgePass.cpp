// The edge pass's rows: a ring of three source rows split into planes, the
// state per column, the band of result rows on its way out, what waits for
// the heads, and the settling of the heads at the end.
#include "EdgePass.h"

#include "ColumnHeads.h"
#include "EdgeKernels.h"
#include "Error.h"
#include "Memory.h"
#include "WaitingRows.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace edges {

using namespace kernels;

namespace {

constexpr std::uint8_t WhiteByte = 0xFF;

struct FreeAligned {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<std::uint8_t, FreeAligned>;

// size bytes of white on a block boundary.
AlignedBytes whiteBlock(std::size_t size) {
    size = (size + BlockPixels - 1) / BlockPixels * BlockPixels;
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(BlockPixels, size));
    if (!p) throw std::bad_alloc();
    std::memset(p, WhiteByte, size);
    return AlignedBytes(p);
}

// The result's rows: the source's size, 3-byte pixels.
RowFormat resultFormat(const RowFormat& source) {
    return RowFormat{source.width, source.height, 24, RowLayout::Rgb24, {}};
}

} // namespace

class EdgePass::Sweep {
public:
    Sweep(RowSink& result, int width, int height, std::uint8_t depth, std::uint64_t roomToGrow)
        : result_(result), width_(width), height_(height), depth_(depth),
          columns_(columnsFor(width)), planeBytes_(planeBytesFor(columns_)),
          firstMark_(std::size_t(width), height), changed_(std::size_t(width)), unfound_(width),
          band_(3 * std::size_t(width), bandRowsFor(3 * std::size_t(width), height)),
          account_(roomToGrow), heads_(width, columns_, account_) {
        // Ring rows and the white row, three planes each, then the state.
        memory_ = whiteBlock(12 * planeBytes_ + 4 * columns_);
        std::uint8_t* p = memory_.get();
        for (int slot = 0; slot < 4; ++slot)
            for (int c = 0; c < 3; ++c, p += planeBytes_)
                planes_[slot][c] = p + PlaneMargin;
        for (int c = 0; c < 3; ++c, p += columns_)
            state_.last[c] = p;
        state_.found = p;
        // Columns past the picture have nothing to find.
        std::memset(state_.found, 0, std::size_t(width));
    }

    // What a sweep over a picture of this size takes whatever the picture:
    // the ring, the state (a few bytes a column) and the band. What waits
    // for the heads comes on top, taken from the account as it grows.
    static std::uint64_t memoryFor(int width, int height) {
        const std::uint64_t w = std::uint64_t(width);
        const std::uint64_t columns = columnsFor(width);
        std::uint64_t bytes = 12 * planeBytesFor(columns) + 4 * columns;
        // firstMark_ and changed_, the heads' state.
        bytes =
            addBytes(bytes, addBytes(2 * sizeof(int) * w, ColumnHeads::memoryFor(width, columns)));
        return addBytes(bytes, 3 * w * std::uint64_t(bandRowsFor(3 * w, height)));
    }

    // next: the row after this one, when the caller has it at hand.
    void putRow(int y, const std::uint8_t* pixels, const std::uint8_t* next) {
        // Every row once, in order; a source that breaks that has lost rows.
        if (y != rowsIn_ || y >= height_) throw Error::streamRead();
        ++rowsIn_;
        if (y == 0) placed_ = result_.placeOfRow(0) != nullptr;
        splitRow(pixels, std::size_t(width_), planes_[y % 3]);
        sameRows_ = y > 0 && sameAsRowAbove(y) ? sameRows_ + 1 : 0;
        if (y > 0) decide(y - 1, next);
    }

    void finish() {
        if (rowsIn_ != height_) throw Error::streamRead();
        decide(height_ - 1, nullptr);
        flushBand();
        if (holding()) handOutWaitingRows();
    }

private:
    // A head pixel the settling marks: it keeps its colour.
    struct Mark {
        int y;
        int x;
        PackedColor color;
    };

    static std::size_t columnsFor(int width) {
        return (std::size_t(width) + BlockPixels - 1) / BlockPixels * BlockPixels;
    }
    static std::size_t planeBytesFor(std::size_t columns) {
        return PlaneMargin + columns + BlockPixels;
    }

    std::uint8_t* const* planesOf(int y) {
        return y < 0 || y >= height_ ? planes_[3] : planes_[y % 3];
    }

    bool sameAsRowAbove(int y) {
        const std::size_t width = std::size_t(width_);
        std::uint8_t* const* row = planesOf(y);
        std::uint8_t* const* above = planesOf(y - 1);
        if (width < 16) {
            // A few pixels are compared before a call would be made.
            unsigned differ = 0;
            for (int c = 0; c < 3; ++c)
                for (std::size_t x = 0; x < width; ++x)
                    differ |= row[c][x] ^ above[c][x];
            return differ == 0;
        }
        for (int c = 0; c < 3; ++c)
            if (std::memcmp(row[c], above[c], width) != 0) return false;
        return true;
    }

    // Whether row y comes out as the row above did: the rows from y - 2 to
    // y + 1 are one row, so rows y - 1 and y have the same neighbours.
    // Row y - 2, the same pixels, was decided before them: a pixel it
    // marked left its own colour as LastEdgeColor, so the pixel below it is
    // marked through its neighbours or not at all; one it did not mark had
    // no neighbour that differed, nor LastEdgeColor, and has neither lower
    // down, where its neighbours are the same or fewer. Row y - 1 thus left
    // the state as it found it, and row y is decided from the same state.
    bool repeatsRowAbove(int y) const { return y + 1 < height_ && sameRows_ >= 3; }

    // Decides row y; next, the row to be split next, if known.
    void decide(int y, const std::uint8_t* next) {
        // Straight into the place the result keeps the row in, where it
        // keeps one; else into the band on its way out, or, once rows
        // wait, into a row of the band that the waiting rows take it from.
        std::uint8_t* out = placed_ ? result_.placeOfRow(y) : band_.row(holding() ? 0 : bandCount_);
        const bool repeats = repeatsRowAbove(y);
        if (repeats) {
            if (out != lastOut_) std::memcpy(out, lastOut_, 3 * std::size_t(width_));
        } else {
            PlaneWindow rows;
            rows.nextPixels = next;
            for (int c = 0; c < 3; ++c) {
                rows.up[c] = planesOf(y - 1)[c];
                rows.row[c] = planesOf(y)[c];
                rows.below[c] = planesOf(y + 1)[c];
            }
            decideRow(rows, state_, std::size_t(width_), depth_, allFound_, out);
        }
        lastOut_ = out;
        if (y == 0) heads_.begin(planesOf(0));
        // A row that repeats the row above leaves the heads as they were.
        if (!repeats) headPixelsNotWhite_ = !allFound_ && noteHeads(y);
        const bool waits = headPixelsNotWhite_;
        if (!holding() && waits) {
            // This row waits for the heads, and every row after it.
            flushBand();
            firstHeld_ = y;
            if (!placed_) waiting_ = std::make_unique<WaitingRows>(width_, account_);
        }
        if (holding()) {
            // A row in the result's own place stays there until the end.
            if (!placed_) waiting_->add(out);
            return;
        }
        bandRows_[bandCount_] = out;
        if (bandCount_ == 0) bandFirst_ = y;
        if (++bandCount_ == band_.capacity()) flushBand();
    }

    // Keeps the head pixels of row y, and records where the columns not
    // found before were found in it; true when a head pixel in it is not
    // white, so that the row must wait for the heads to be settled.
    bool noteHeads(int y) {
        std::uint8_t* const* planes = planesOf(y);
        bool notWhite = false;
        const std::size_t changes = findHeadChanges(planes, state_.found, heads_.planes(),
                                                    std::size_t(width_), changed_.data(), notWhite);
        for (std::size_t i = 0; i < changes; ++i) {
            const int x = int(changed_[i]);
            if (state_.found[x]) {
                firstMark_[std::size_t(x)] = y;
                heads_.end(x, y);
                --unfound_;
            } else {
                heads_.change(x, y, packColor(planes[0][x], planes[1][x], planes[2][x]));
            }
        }
        allFound_ = unfound_ == 0;
        return notWhite;
    }

    bool holding() const { return firstHeld_ >= 0; }

    void flushBand() {
        if (bandCount_ > 0) result_.putRows(bandFirst_, bandCount_, bandRows_);
        bandCount_ = 0;
    }

    bool differs(PackedColor a, PackedColor b) const {
        for (int shift = 0; shift < 24; shift += 8) {
            const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
            if (d > depth_ || -d > depth_) return true;
        }
        return false;
    }

    // Walks each column's head by the rules, with the colour carried in
    // from the bottom of the column before (white into the first column):
    // LastEdgeColor of that column where it has a pixel marked through a
    // neighbour, else what the walk of its own head left. In a run of one
    // colour only the first pixel can be marked: it makes the colour the
    // one carried. The marks that show, in rows that waited and not white,
    // come back by row.
    std::vector<Mark> settleHeads() {
        std::vector<Mark> marks;
        PackedColor carried = PackedWhite;
        for (int x = 0; x < width_; ++x) {
            int y = 0;
            heads_.forEachRun(x, height_, [&](PackedColor color, std::uint32_t length) {
                if (differs(color, carried)) {
                    carried = color;
                    if (y >= firstHeld_ && color != PackedWhite) keepMark(marks, {y, x, color});
                }
                y += int(length);
            });
            if (firstMark_[std::size_t(x)] < height_)
                carried = packColor(state_.last[0][x], state_.last[1][x], state_.last[2][x]);
        }
        std::sort(marks.begin(), marks.end(),
                  [](const Mark& a, const Mark& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return marks;
    }

    void keepMark(std::vector<Mark>& marks, const Mark& mark) {
        if (marks.size() == marks.capacity()) {
            const std::size_t more = std::max<std::size_t>(1024, marks.size());
            account_.take(more * sizeof(Mark));
            marks.reserve(marks.size() + more);
        }
        marks.push_back(mark);
    }

    // The rows from the first that waited, settled, in bands.
    void handOutWaitingRows() {
        const std::vector<Mark> marks = settleHeads();
        auto mark = marks.begin();
        const std::uint8_t* rows[RowsPerBand];
        // Which rows of the band are white already, as the waiting rows
        // left them: a white row is not made again.
        bool white[RowsPerBand] = {};
        for (int y = firstHeld_; y < height_;) {
            const int n = std::min(band_.capacity(), height_ - y);
            for (int i = 0; i < n; ++i, ++y) {
                std::uint8_t* row = nullptr;
                if (placed_) {
                    row = result_.placeOfRow(y);
                } else {
                    row = band_.row(i);
                    white[i] = waiting_->takeNext(row, white[i]);
                }
                for (; mark != marks.end() && mark->y == y; ++mark) {
                    white[i] = false;
                    std::uint8_t* pixel = row + 3 * std::size_t(mark->x);
                    pixel[0] = std::uint8_t(mark->color);
                    pixel[1] = std::uint8_t(mark->color >> 8);
                    pixel[2] = std::uint8_t(mark->color >> 16);
                }
                rows[i] = row;
            }
            result_.putRows(y - n, n, rows);
        }
    }

    RowSink& result_;
    const int width_;
    const int height_;
    const std::uint8_t depth_;
    // Columns of the planes and the state: the width in whole blocks.
    const std::size_t columns_;
    const std::size_t planeBytes_;
    int rowsIn_ = 0;
    // Whether the result keeps its rows in places of its own.
    bool placed_ = false;
    // Rows in a row up to the last one in, each the same as the row above.
    int sameRows_ = 0;
    // Where the row decided last is, and whether a head pixel in it is not
    // white.
    const std::uint8_t* lastOut_ = nullptr;
    bool headPixelsNotWhite_ = false;
    AlignedBytes memory_;
    // Three ring slots, then the white row.
    std::uint8_t* planes_[4][3];
    Columns state_;
    // The row of each column's first pixel marked through a neighbour; the
    // height while there is none.
    std::vector<int> firstMark_;
    // Where the heads changed in the row decided last.
    std::vector<std::uint32_t> changed_;
    // Columns not found yet.
    int unfound_;
    bool allFound_ = false;
    RowBand band_;
    // Where each row of the band on its way out is.
    const std::uint8_t* bandRows_[RowsPerBand] = {};
    int bandFirst_ = 0;
    int bandCount_ = 0;
    // What waits for the heads, counted as it grows.
    MemoryAccount account_;
    ColumnHeads heads_;
    // Rows from firstHeld_ on wait, once one has to; in the result's own
    // places, or kept here.
    int firstHeld_ = -1;
    std::unique_ptr<WaitingRows> waiting_;
};

EdgePass::EdgePass(RowSink& result, int depth) : result_(result), depth_(depth) {}

EdgePass::~EdgePass() = default;

std::uint64_t EdgePass::memoryFor(const RowFormat& format) const {
    const RowFormat out = resultFormat(format);
    std::uint64_t own = 0;
    if (!out.isEmpty()) {
        if (depth_ >= 255)
            own = multiplyBytes(out.rowBytes(),
                                std::uint64_t(bandRowsFor(out.rowBytes(), out.height)));
        else if (depth_ >= 0)
            own = Sweep::memoryFor(out.width, out.height);
    }
    return addBytes(own, result_.memoryFor(out));
}

void EdgePass::start(const RowFormat& format) {
    if (format.layout != RowLayout::Rgb24) throw Error("Invalid pixel format");
    format_ = resultFormat(format);
    sweep_.reset();
    white_ = RowBand();
    result_.start(format_);
    if (format_.isEmpty()) return;
    try {
        if (depth_ >= 255) {
            white_ = RowBand(format_.rowBytes(), bandRowsFor(format_.rowBytes(), format_.height));
            for (int i = 0; i < white_.capacity(); ++i)
                std::memset(white_.row(i), WhiteByte, format_.rowBytes());
        } else if (depth_ >= 0) {
            sweep_ = std::make_unique<Sweep>(result_, format_.width, format_.height,
                                             std::uint8_t(depth_), format.roomToGrow);
        }
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

void EdgePass::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (format_.isEmpty()) return;
    if (sweep_) {
        for (int i = 0; i < count; ++i)
            sweep_->putRow(y + i, rows[i], i + 1 < count ? rows[i + 1] : nullptr);
    } else if (depth_ < 0) {
        // Every comparison holds: every pixel keeps its colour.
        result_.putRows(y, count, rows);
    } else {
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, white_.capacity());
            result_.putRows(y + done, n, white_.rows());
            done += n;
        }
    }
}

void EdgePass::finish() {
    if (sweep_) {
        try {
            sweep_->finish();
        } catch (const std::bad_alloc&) {
            throw Error::outOfMemory();
        }
        sweep_.reset();
    }
    result_.finish();
}

} // namespace edges
