#include "ColumnChain.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace edges {

using namespace kernels;

namespace {

constexpr std::uint8_t WhiteByte = 0xFF;

// Columns whose head changes are looked for at once: a multiple of the
// kernel's blocks.
constexpr std::size_t ChangesAtOnce = 4096;
static_assert(ChangesAtOnce % BlockPixels == 0);

// A plane row: white before the first pixel, the pixels, white after.
std::size_t planeBytesFor(std::size_t columns) {
    return PlaneMargin + columns + BlockPixels;
}

// The rows a strip of a picture this tall keeps split: the row above, the
// row and the row below.
int ringSlotsFor(int height) {
    return std::clamp(height, 1, 3);
}

} // namespace

std::size_t blockColumnsFor(int width) {
    return (std::size_t(width) + BlockPixels - 1) / BlockPixels * BlockPixels;
}

ColumnChain::ColumnChain(int x0, int x1, int width, int height, std::uint8_t depth,
                         MemoryAccount& account)
    : x0_(x0), x1_(x1), width_(width), height_(height), depth_(depth), count_(x1 - x0),
      columns_(blockColumnsFor(count_)), planeBytes_(planeBytesFor(columns_)),
      changed_(std::min<std::size_t>(std::size_t(count_), ChangesAtOnce)), unfound_(count_),
      heads_(count_, columns_, account) {
    // Ring rows (as many as the picture has, three at most) and the white
    // row, three planes each, then the state, all white.
    const int slots = ringSlotsFor(height);
    const std::size_t bytes = std::size_t(3 * (slots + 1)) * planeBytes_ + 4 * columns_;
    memory_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(BlockPixels, bytes)));
    if (!memory_) throw std::bad_alloc();
    std::memset(memory_.get(), WhiteByte, bytes);
    std::uint8_t* p = memory_.get();
    for (int slot = 0; slot <= slots; ++slot)
        for (int c = 0; c < 3; ++c, p += planeBytes_)
            planes_[slot == slots ? 3 : slot][c] = p + PlaneMargin;
    // Slots a short picture has no rows for are never used.
    for (int slot = slots; slot < 3; ++slot)
        for (int c = 0; c < 3; ++c)
            planes_[slot][c] = planes_[3][c];
    for (int c = 0; c < 3; ++c, p += columns_)
        state_.last[c] = p;
    state_.found = p;
    // Columns past the strip have nothing to find.
    std::memset(state_.found, 0, std::size_t(count_));
    if (x0_ == 0) guessed_.push_back(guessCarriedInto(0));
}

void ColumnChain::guessHeads(bool on) {
    guessing_ = on;
    for (int x = int(guessed_.size()); on && x < count_; ++x)
        guessed_.push_back(guessCarriedInto(x0_ + x));
}

std::uint64_t ColumnChain::memoryFor(int count, int height) {
    const std::uint64_t columns = blockColumnsFor(count);
    const std::uint64_t planes = 3 * std::uint64_t(ringSlotsFor(height) + 1);
    const std::uint64_t bytes = planes * planeBytesFor(columns) + 4 * columns;
    // changed_, guessed_ where the heads are guessed, the heads' state.
    const std::uint64_t changed = std::min<std::uint64_t>(std::uint64_t(count), ChangesAtOnce);
    return addBytes(bytes, addBytes(sizeof(std::uint32_t) * (changed + std::uint64_t(count)),
                                    ColumnHeads::memoryFor(count, columns)));
}

void ColumnChain::split(int y, const std::uint8_t* pixels) {
    std::uint8_t* const* planes = planes_[y % 3];
    splitRow(pixels + 3 * std::size_t(x0_), std::size_t(count_), planes);
    for (int c = 0; c < 3; ++c) {
        if (x0_ > 0) planes[c][-1] = pixels[3 * std::size_t(x0_ - 1) + std::size_t(c)];
        if (x1_ < width_) planes[c][count_] = pixels[3 * std::size_t(x1_) + std::size_t(c)];
    }
    sameRows_ = y > 0 && sameAsRowAbove(y) ? sameRows_ + 1 : 0;
}

void ColumnChain::decide(int y, std::uint8_t* out, const std::uint8_t* next) {
    out += 3 * std::size_t(x0_);
    const bool repeats = repeatsRowAbove(y);
    if (repeats) {
        if (out != lastOut_) std::memcpy(out, lastOut_, 3 * std::size_t(count_));
    } else {
        PlaneWindow rows;
        rows.nextPixels = next ? next + 3 * std::size_t(x0_) : nullptr;
        for (int c = 0; c < 3; ++c) {
            rows.up[c] = planesOf(y - 1)[c];
            rows.row[c] = planesOf(y)[c];
            rows.below[c] = planesOf(y + 1)[c];
        }
        decideRow(rows, state_, std::size_t(count_), depth_, allFound_, out);
    }
    lastOut_ = out;
    if (y == 0) heads_.begin(planesOf(0));
    // A row that repeats the row above leaves the heads as they were.
    if (!repeats) headPixelsNotWhite_ = !allFound_ && noteHeads(y, out);
}

// Its columns and the column on either side.
bool ColumnChain::sameAsRowAbove(int y) {
    const std::size_t bytes = std::size_t(count_) + 2;
    std::uint8_t* const* row = planesOf(y);
    std::uint8_t* const* above = planesOf(y - 1);
    for (int c = 0; c < 3; ++c)
        if (std::memcmp(row[c] - 1, above[c] - 1, bytes) != 0) return false;
    return true;
}

// Whether row y comes out as the row above did: the rows from y - 2 to
// y + 1 are one row, so rows y - 1 and y have the same neighbours. Row
// y - 2, the same pixels, was decided before them: a pixel it marked left
// its own colour as LastEdgeColor, so the pixel below it is marked through
// its neighbours or not at all; one it did not mark had no neighbour that
// differed, nor LastEdgeColor, and has neither lower down, where its
// neighbours are the same or fewer. Row y - 1 thus left the state as it
// found it, and row y is decided from the same state. The heads hold: a
// head pixel of row y is the colour of the one above it, which started no
// run and found no column.
bool ColumnChain::repeatsRowAbove(int y) const {
    return y + 1 < height_ && sameRows_ >= 3;
}

// Keeps the head pixels of row y, and records where the columns not found
// before were found in it; true when a head pixel in it is not white, so
// that the row must wait for the heads to be settled. Where the heads are
// guessed, marks the guesses in out, its part of the row.
bool ColumnChain::noteHeads(int y, std::uint8_t* out) {
    std::uint8_t* const* planes = planesOf(y);
    bool notWhite = false;
    // A piece of the row at a time, so that the changes found take little
    // room however wide the strip.
    for (std::size_t first = 0; first < std::size_t(count_); first += ChangesAtOnce) {
        const std::size_t width = std::min(ChangesAtOnce, std::size_t(count_) - first);
        const HeadPlanes& all = heads_.planes();
        const HeadPlanes heads{{all.color[0] + first, all.color[1] + first, all.color[2] + first},
                               all.ended + first};
        const std::uint8_t* const row[3] = {planes[0] + first, planes[1] + first,
                                            planes[2] + first};
        bool pieceNotWhite = false;
        const std::size_t changes = findHeadChanges(row, state_.found + first, heads, width,
                                                    changed_.data(), pieceNotWhite);
        notWhite = notWhite || pieceNotWhite;
        for (std::size_t i = 0; i < changes; ++i) {
            const int x = int(first + changed_[i]);
            if (state_.found[x]) {
                heads_.end(x, y);
                --unfound_;
            } else {
                const PackedColor color = packColor(planes[0][x], planes[1][x], planes[2][x]);
                heads_.change(x, y, color);
                if (guessesColumn(guessing_, x0_ + x)) guess(x, color, out);
            }
        }
    }
    // Row 0 starts every head not ended in it.
    if (y == 0)
        for (int x = 0; x < count_; ++x)
            if (!state_.found[x] && guessesColumn(guessing_, x0_ + x))
                guess(x, packColor(planes[0][x], planes[1][x], planes[2][x]), out);
    allFound_ = unfound_ == 0;
    // The first column's head is settled already.
    if (notWhite && x0_ == 0 && !state_.found[0]) notWhite = headNotWhiteAfterFirst(planes);
    return notWhite;
}

// Whether a pixel of the row still in a head is not white, the first
// column's aside.
bool ColumnChain::headNotWhiteAfterFirst(const std::uint8_t* const* planes) const {
    for (int x = 1; x < count_; ++x)
        if (!state_.found[x] && (planes[0][x] & planes[1][x] & planes[2][x]) != WhiteByte)
            return true;
    return false;
}

// A run of color starts in column x's head: the walk the settling makes,
// from the colour guessCarriedInto() gives.
void ColumnChain::guess(int x, PackedColor color, std::uint8_t* out) {
    if (!marksRun(color, guessed_[std::size_t(x)], depth_) || color == PackedWhite) return;
    std::uint8_t* pixel = out + 3 * std::size_t(x);
    pixel[0] = std::uint8_t(color);
    pixel[1] = std::uint8_t(color >> 8);
    pixel[2] = std::uint8_t(color >> 16);
}

} // namespace edges
