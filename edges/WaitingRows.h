// Result rows that wait for the columns' heads to be settled, for a sink
// that keeps no place of its own for them (a writer): kept as runs, so that
// white costs nothing and every other pixel its three bytes, and handed
// back in the order they came.
//
// A row is stored as its runs of pixels that are not white, each after the
// count of white pixels before it; rows with none are counted, not stored.
// Everything is in variable-length numbers (7 bits a byte, low first):
//   2n + 1          n rows all white
//   2n, then n x    a row with n runs, each:
//     white pixels before it, pixels in it, their 3 bytes each
#pragma once

#include "Memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace edges {

class WaitingRows {
public:
    // Rows of width 3-byte pixels; every piece of memory they take is
    // taken from account first.
    WaitingRows(int width, MemoryAccount& account);
    // Gives back to the account what the rows took.
    ~WaitingRows();
    WaitingRows(const WaitingRows&) = delete;
    WaitingRows& operator=(const WaitingRows&) = delete;

    // Keeps the next row.
    void add(const std::uint8_t* row);
    // The rows added, in order, one a call, into row (3 x width bytes);
    // true when it is all white. A row the caller knows to be white
    // already (isWhite) is left as it is when the next one is white too.
    bool takeNext(std::uint8_t* row, bool isWhite = false);
    // What the rows kept take, and at most once rows more are added.
    std::uint64_t bytesAfter(int rows) const;

private:
    struct Block {
        std::unique_ptr<std::uint8_t[]> bytes;
        std::size_t size = 0;
        std::size_t used = 0;
    };

    // Bytes a row's record takes at most.
    std::size_t recordBytesAtMost() const;
    void putNumber(std::uint64_t n);
    std::uint64_t takeNumber();
    // Room for a record at the end of the last block.
    void makeRoom();
    void storeWhiteRows();
    // The runs of a row from pixel x on.
    void takeRuns(std::uint8_t* row, std::size_t x);

    const std::size_t width_;
    MemoryAccount& account_;
    std::vector<Block> blocks_;
    // What the blocks take.
    std::uint64_t taken_ = 0;
    std::uint8_t* put_ = nullptr;
    // White rows added and not stored yet.
    std::uint64_t whiteRows_ = 0;
    // Where takeNext() reads, and the white rows it has still to give.
    std::size_t takeBlock_ = 0;
    std::size_t takeAt_ = 0;
    std::uint64_t whiteRowsToTake_ = 0;
};

} // namespace edges
