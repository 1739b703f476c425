// The edge pass's rows: a ring of three source rows split into planes, the
// state per column, the band of result rows on its way out, the rows held
// back for the heads, and the settling of the heads at the end.
#include "EdgePass.h"

#include "EdgeKernels.h"
#include "Error.h"
#include "Memory.h"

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

bool differs(const std::uint8_t* a, const std::uint8_t* b, int depth) {
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(a[c]) - int(b[c])) > depth) return true;
    return false;
}

} // namespace

class EdgePass::Sweep {
public:
    Sweep(RowSink& result, int width, int height, std::uint8_t depth, Kernel kernel)
        : result_(result), width_(width), height_(height), depth_(depth), kernel_(kernel),
          columns_(columnsFor(width)), planeBytes_(planeBytesFor(columns_)),
          firstMark_(std::size_t(width), height),
          band_(3 * std::size_t(width), bandRowsFor(3 * std::size_t(width), height)) {
        // Ring rows and the white row, three planes each (or one row of
        // pixels for the plain kernel), then the state.
        memory_ = whiteBlock(12 * planeBytes_ + 4 * columns_);
        std::uint8_t* p = memory_.get();
        for (int slot = 0; slot < 4; ++slot)
            for (int c = 0; c < 3; ++c, p += planeBytes_)
                planes_[slot][c] = p + PlaneMargin;
        // A slot's three planes, end to end, hold a row of pixels with a
        // white pixel on either side.
        static_assert(PlaneMargin >= 3);
        for (int c = 0; c < 3; ++c, p += columns_)
            state_.last[c] = p;
        state_.found = p;
        // Columns past the picture have nothing to find.
        std::memset(state_.found, 0, std::size_t(width));
        unfound_.reserve(std::size_t(width));
        for (int x = 0; x < width; ++x)
            unfound_.push_back(x);
    }

    // What a sweep over a picture of this size takes whatever the picture:
    // the ring, the state (a few bytes a column) and the band. The rows
    // held back for the heads come on top, as many as the picture's heads
    // call for: none in most pictures, all of them at worst.
    static std::uint64_t memoryFor(int width, int height) {
        const std::uint64_t w = std::uint64_t(width);
        const std::uint64_t columns = columnsFor(width);
        std::uint64_t bytes = 12 * planeBytesFor(columns) + 4 * columns;
        // firstMark_ and unfound_ (the walk reuses it), the colours carried.
        bytes += (2 * sizeof(int) + 3) * w;
        return addBytes(bytes, 3 * w * std::uint64_t(bandRowsFor(3 * w, height)));
    }

    // next: the row after this one, when the caller has it at hand.
    void putRow(int y, const std::uint8_t* pixels, const std::uint8_t* next) {
        // Every row once, in order; a source that breaks that has lost rows.
        if (y != rowsIn_ || y >= height_) throw Error::streamRead();
        ++rowsIn_;
        if (kernel_ == Kernel::Vector)
            splitRowVector(pixels, std::size_t(width_), planes_[y % 3]);
        else
            std::memcpy(pixelsOf(y), pixels, 3 * std::size_t(width_));
        if (y > 0) decide(y - 1, next);
    }

    void finish() {
        if (rowsIn_ != height_) throw Error::streamRead();
        decide(height_ - 1, nullptr);
        flushBand();
        if (!held_.empty()) {
            settleHeads();
            const std::uint8_t* rows[RowsPerBand];
            for (std::size_t i = 0; i < held_.size();) {
                const int n = int(std::min<std::size_t>(RowsPerBand, held_.size() - i));
                for (int k = 0; k < n; ++k)
                    rows[k] = held_[i + std::size_t(k)].get();
                result_.putRows(firstHeld_ + int(i), n, rows);
                i += std::size_t(n);
            }
        }
    }

private:
    static std::size_t columnsFor(int width) {
        return (std::size_t(width) + BlockPixels - 1) / BlockPixels * BlockPixels;
    }
    static std::size_t planeBytesFor(std::size_t columns) {
        return PlaneMargin + columns + BlockPixels;
    }

    std::uint8_t* const* planesOf(int y) {
        return y < 0 || y >= height_ ? planes_[3] : planes_[y % 3];
    }
    // The plain kernel's row of pixels in the slot of row y.
    std::uint8_t* pixelsOf(int y) { return planesOf(y)[0]; }

    // Decides row y; next, the row to be split next, if known.
    void decide(int y, const std::uint8_t* next) {
        // Straight into the place the result keeps the row in, where it
        // keeps one; else into the band on its way out.
        std::uint8_t* out = nullptr;
        if (holding()) {
            out = newHeldRow();
        } else {
            out = result_.placeOfRow(y);
            if (!out) out = band_.row(bandCount_);
            bandRows_[bandCount_] = out;
        }
        const std::size_t width = std::size_t(width_);
        if (kernel_ == Kernel::Vector) {
            PlaneWindow rows;
            rows.nextPixels = next;
            for (int c = 0; c < 3; ++c) {
                rows.up[c] = planesOf(y - 1)[c];
                rows.row[c] = planesOf(y)[c];
                rows.below[c] = planesOf(y + 1)[c];
            }
            decideRowVector(rows, state_, width, depth_, allFound_, out);
        } else {
            decideRowPlain(PixelWindow{pixelsOf(y - 1), pixelsOf(y), pixelsOf(y + 1)}, state_,
                           width, depth_, allFound_, out);
        }
        const bool heldBack = !allFound_ && noteFoundColumns(y);
        if (holding()) return;
        if (heldBack) {
            // This row waits for the heads, and every row after it.
            flushBand();
            firstHeld_ = y;
            std::memcpy(newHeldRow(), out, 3 * std::size_t(width_));
            return;
        }
        if (bandCount_ == 0) bandFirst_ = y;
        if (++bandCount_ == band_.capacity()) flushBand();
    }

    // Whether pixel x of row y is pure white.
    bool white(int x, int y) {
        if (kernel_ == Kernel::Vector) {
            std::uint8_t* const* planes = planesOf(y);
            return (planes[0][x] & planes[1][x] & planes[2][x]) == WhiteByte;
        }
        const std::uint8_t* pixel = pixelsOf(y) + 3 * x;
        return (pixel[0] & pixel[1] & pixel[2]) == WhiteByte;
    }

    // Records where the columns not found before were found in row y;
    // true when a pixel of a head in it is not white.
    bool noteFoundColumns(int y) {
        bool notWhite = false;
        std::size_t kept = 0;
        for (const int x : unfound_) {
            if (state_.found[x]) {
                firstMark_[std::size_t(x)] = y;
                continue;
            }
            unfound_[kept++] = x;
            notWhite = notWhite || !white(x, y);
        }
        unfound_.resize(kept);
        allFound_ = unfound_.empty();
        return notWhite;
    }

    bool holding() const { return firstHeld_ >= 0; }

    std::uint8_t* newHeldRow() {
        try {
            held_.emplace_back(new std::uint8_t[3 * std::size_t(width_)]);
        } catch (const std::bad_alloc&) {
            throw Error::outOfMemory();
        }
        return held_.back().get();
    }

    void flushBand() {
        if (bandCount_ > 0) result_.putRows(bandFirst_, bandCount_, bandRows_);
        bandCount_ = 0;
    }

    // One head pixel by the rules, with the colour carried down the column
    // so far; a pixel left unmarked turns white.
    void settle(int x, int y, std::uint8_t* carried) {
        if (y < firstHeld_) {
            // Rows before the first held one went out with every head pixel
            // in them white, and white whatever the outcome.
            static constexpr std::uint8_t White[3] = {WhiteByte, WhiteByte, WhiteByte};
            if (differs(White, carried, depth_)) std::memset(carried, WhiteByte, 3);
            return;
        }
        std::uint8_t* pixel = held_[std::size_t(y - firstHeld_)].get() + 3 * x;
        if (differs(pixel, carried, depth_))
            std::memcpy(carried, pixel, 3);
        else
            std::memset(pixel, WhiteByte, 3);
    }

    // Walks each column's head with the colour carried in from the bottom
    // of the column before (white into the first column). That colour is
    // known at once for the first column and for every column after one
    // that has a mark: those heads are walked together, row by row. A
    // column after one without any mark waits for that one's walk.
    void settleHeads() {
        const int width = width_;
        std::vector<std::uint8_t> carried(3 * std::size_t(width), WhiteByte);
        // The list of columns not found is done with: its room holds the
        // columns walked.
        std::vector<int> walking;
        walking.swap(unfound_);
        walking.clear();
        const auto carriedInto = [&](int x) { return carried.data() + 3 * std::size_t(x); };
        int deepest = 0;
        for (int x = 0; x < width; ++x) {
            if (x > 0 && firstMark_[std::size_t(x - 1)] == height_) continue;
            if (x > 0)
                for (int c = 0; c < 3; ++c)
                    carriedInto(x)[c] = state_.last[c][x - 1];
            if (firstMark_[std::size_t(x)] == 0) continue;
            walking.push_back(x);
            deepest = std::max(deepest, firstMark_[std::size_t(x)]);
        }
        for (int y = 0; y < deepest && !walking.empty(); ++y) {
            std::size_t kept = 0;
            for (const int x : walking) {
                settle(x, y, carriedInto(x));
                if (firstMark_[std::size_t(x)] > y + 1) walking[kept++] = x;
            }
            walking.resize(kept);
        }
        for (int x = 1; x < width; ++x) {
            if (firstMark_[std::size_t(x - 1)] != height_) continue;
            std::memcpy(carriedInto(x), carriedInto(x - 1), 3);
            for (int y = 0; y < firstMark_[std::size_t(x)]; ++y)
                settle(x, y, carriedInto(x));
        }
    }

    RowSink& result_;
    const int width_;
    const int height_;
    const std::uint8_t depth_;
    const Kernel kernel_;
    // Columns of the planes and the state: the width in whole blocks.
    const std::size_t columns_;
    const std::size_t planeBytes_;
    int rowsIn_ = 0;
    AlignedBytes memory_;
    // Three ring slots, then the white row.
    std::uint8_t* planes_[4][3];
    Columns state_;
    // The row of each column's first pixel marked through a neighbour; the
    // height while there is none.
    std::vector<int> firstMark_;
    std::vector<int> unfound_;
    bool allFound_ = false;
    RowBand band_;
    // Where each row of the band on its way out is.
    const std::uint8_t* bandRows_[RowsPerBand] = {};
    int bandFirst_ = 0;
    int bandCount_ = 0;
    // Rows from firstHeld_ on, once a row has to wait for the heads.
    int firstHeld_ = -1;
    std::vector<std::unique_ptr<std::uint8_t[]>> held_;
};

EdgePass::EdgePass(RowSink& result, int depth, Kernel kernel)
    : result_(result), depth_(depth), kernel_(kernel) {}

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
                                             std::uint8_t(depth_), kernel_);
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
