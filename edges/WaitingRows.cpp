/*
 * Keeps rows of 3-byte pixels compactly in memory and gives them back in the order they were
 * added. Rows wholly white are only counted, and the count becomes one record; another row becomes
 * a record of its runs of pixels that are not white. Records lie one after another in blocks
 * charged to the memory account. Rows are first all added, then taken: the first takeNext() closes
 * the last block and ends the writing.
 */
#include "WaitingRows.h"

#include "EdgeKernels.h"

#include <algorithm>
#include <cstring>

namespace edges {
namespace {

constexpr std::uint8_t WhiteByte = 0xFF;

bool isWhite(const std::uint8_t* pixel) {
    return (pixel[0] & pixel[1] & pixel[2]) == WhiteByte;
}

std::size_t nextWhite(const std::uint8_t* row, std::size_t x, std::size_t width) {
    while (x < width && !isWhite(row + 3 * x))
        ++x;
    return x;
}

constexpr std::size_t SmallestBlock = std::size_t(64) << 10;
constexpr std::size_t LargestBlock = std::size_t(4) << 20;

} // namespace

WaitingRows::WaitingRows(int width, MemoryAccount& account)
    : width_(std::size_t(width)), account_(account) {}

WaitingRows::~WaitingRows() {
    account_.give(taken_);
}

// An upper bound, as if each further row took the longest record.
std::uint64_t WaitingRows::bytesAfter(int rows) const {
    const std::uint64_t record = recordBytesAtMost();
    // The records, and the block they may need beyond the last.
    return taken_ + std::uint64_t(rows) * record +
           std::max<std::uint64_t>(4 * record, LargestBlock);
}

// At width 5, three runs of one pixel can stand apart: 5 + 10 * 3 + 15 = 50 bytes.
std::size_t WaitingRows::recordBytesAtMost() const {
    // A number takes 5 bytes at most (they count at most 2 x 2^31); a row
    // has at most (width + 1) / 2 runs, each with two numbers.
    return 5 + 10 * ((width_ + 1) / 2) + 3 * width_;
}

// Seven bits a byte, lowest first, the top bit set while more follow: 300 becomes 0xAC 0x02.
void WaitingRows::putNumber(std::uint64_t n) {
    for (; n >= 0x80; n >>= 7)
        *put_++ = std::uint8_t(n | 0x80);
    *put_++ = std::uint8_t(n);
}

std::uint64_t WaitingRows::takeNumber() {
    const std::uint8_t* p = blocks_[takeBlock_].bytes.get() + takeAt_;
    std::uint64_t n = 0;
    for (int shift = 0;; shift += 7) {
        n |= std::uint64_t(*p & 0x7F) << shift;
        if (!(*p++ & 0x80)) break;
    }
    takeAt_ = std::size_t(p - blocks_[takeBlock_].bytes.get());
    return n;
}

// Ensures space for a whole record, so the writes that follow need no checks and no record crosses
// into another block.
void WaitingRows::makeRoom() {
    const std::size_t record = recordBytesAtMost();
    if (!blocks_.empty()) {
        Block& last = blocks_.back();
        // put_ runs ahead of used while records are written; used is brought up to date here and
        // when reading starts.
        last.used = std::size_t(put_ - last.bytes.get());
        if (last.size - last.used >= record) return;
    }
    // Blocks grow with what is kept, and hold a few records at least, so
    // that the ends they leave unused stay small beside them.
    std::size_t kept = 0;
    for (const Block& block : blocks_)
        kept += block.size;
    const std::size_t size =
        std::max(4 * record, std::clamp(kept / 2, SmallestBlock, LargestBlock));
    account_.take(size);
    taken_ += size;
    Block block;
    block.bytes.reset(new std::uint8_t[size]);
    blocks_.push_back(std::move(block));
    blocks_.back().size = size;
    put_ = blocks_.back().bytes.get();
}

void WaitingRows::storeWhiteRows() {
    if (whiteRows_ == 0) return;
    makeRoom();
    // An odd number marks white rows: three of them give 7.
    putNumber(2 * whiteRows_ + 1);
    whiteRows_ = 0;
}

void WaitingRows::add(const std::uint8_t* row) {
    std::size_t x = kernels::nextNotWhite(row, 0, width_);
    if (x == width_) {
        ++whiteRows_;
        return;
    }
    // The white rows counted so far come before this row, so their record must go first.
    storeWhiteRows();
    makeRoom();
    // An even head holds the first column not white. With width 6 and pixels 2, 3 and 5 not white,
    // the numbers are 4, 2, 2, 1, 0, with the pixels after each length.
    putNumber(2 * std::uint64_t(x));
    for (;;) {
        const std::size_t end = nextWhite(row, x, width_);
        putNumber(end - x);
        std::memcpy(put_, row + 3 * x, 3 * (end - x));
        put_ += 3 * (end - x);
        const std::size_t next = kernels::nextNotWhite(row, end, width_);
        if (next == width_) {
            putNumber(0);
            return;
        }
        // One more than the gap, since 0 ends the row.
        putNumber(next - end + 1);
        x = next;
    }
}

// Returns whether the row taken is white; isWhite tells that the buffer already is, which saves
// filling it. No more rows may be taken than were added.
bool WaitingRows::takeNext(std::uint8_t* row, bool isWhite) {
    if (whiteRows_ > 0 || (!blocks_.empty() && put_)) {
        // The last record stored: from here on the rows are only read.
        storeWhiteRows();
        if (!blocks_.empty()) blocks_.back().used = std::size_t(put_ - blocks_.back().bytes.get());
        put_ = nullptr;
    }
    if (whiteRowsToTake_ == 0) {
        while (takeAt_ == blocks_[takeBlock_].used) {
            ++takeBlock_;
            takeAt_ = 0;
        }
        const std::uint64_t head = takeNumber();
        if (!(head & 1)) {
            std::memset(row, WhiteByte, 3 * width_);
            takeRuns(row, std::size_t(head >> 1));
            return false;
        }
        whiteRowsToTake_ = head >> 1;
    }
    --whiteRowsToTake_;
    if (!isWhite) std::memset(row, WhiteByte, 3 * width_);
    return true;
}

void WaitingRows::takeRuns(std::uint8_t* row, std::size_t x) {
    for (;;) {
        const std::size_t length = std::size_t(takeNumber());
        std::memcpy(row + 3 * x, blocks_[takeBlock_].bytes.get() + takeAt_, 3 * length);
        takeAt_ += 3 * length;
        x += length;
        const std::uint64_t gap = takeNumber();
        if (gap == 0) return;
        x += std::size_t(gap - 1);
    }
}

} // namespace edges
