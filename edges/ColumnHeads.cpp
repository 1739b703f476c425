/*
 * Turns each column's head into stored runs as it grows. The colour planes and a start row hold
 * the run in progress; store() appends it to the column's chunk list when the colour changes or
 * the head ends. begin() must set the colours first, and a column's rows must then come in
 * increasing order, since a run's length is the new row less its start.
 */
#include "ColumnHeads.h"

#include "Error.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

namespace edges {

void ColumnHeads::FreeBytes::operator()(std::uint8_t* p) const {
    std::free(p);
}

ColumnHeads::ColumnHeads(int width, std::size_t columns, MemoryAccount& account)
    : account_(account), blocks_((std::size_t(width) + BlockColumns - 1) / BlockColumns),
      width_(width),
      bytes_(static_cast<std::uint8_t*>(std::aligned_alloc(kernels::BlockPixels, 4 * columns))) {
    if (!bytes_) throw std::bad_alloc();
    for (int c = 0; c < 3; ++c)
        color_[c] = bytes_.get() + std::size_t(c) * columns;
    ended_ = bytes_.get() + 3 * columns;
    // Columns past the picture have no head.
    std::memset(ended_, 0, std::size_t(width));
    std::memset(ended_ + width, 0xFF, columns - std::size_t(width));
    planes_ = {{color_[0], color_[1], color_[2]}, ended_};
}

std::uint64_t ColumnHeads::memoryFor(int width, std::size_t columns) {
    const std::uint64_t blocks = (std::uint64_t(width) + BlockColumns - 1) / BlockColumns;
    return addBytes(multiplyBytes(blocks, sizeof(std::unique_ptr<ColumnBlock>)), 4 * columns);
}

void ColumnHeads::begin(const std::uint8_t* const row[3]) {
    for (int c = 0; c < 3; ++c)
        std::memcpy(color_[c], row[c], std::size_t(width_));
}

std::uint32_t ColumnHeads::newChunk() {
    if (slabFree_ == 0) {
        // From 4 KiB to a mebibyte, each slab twice the one before.
        const std::uint32_t k = std::uint32_t(slabs_.size());
        // Sizes must match chunkAt(): slabs 0 to 7 hold 64 to 8192 chunks, so chunk 64 is the
        // first of slab 1.
        const std::uint32_t chunks = k < GrowingSlabs ? FirstSlabChunks << k : LastSlabChunks;
        // Keeps every chunk number below NoChunk, which ends a list.
        if (chunks_ > NoChunk - chunks) throw Error::outOfMemory();
        account_.take(sizeof(Chunk) * chunks);
        slabs_.push_back(std::unique_ptr<Chunk[]>(new Chunk[chunks]));
        slabFree_ = chunks;
    }
    const std::uint32_t at = chunks_++;
    --slabFree_;
    Chunk& chunk = chunkAt(at);
    chunk.next = NoChunk;
    chunk.used = 0;
    return at;
}

ColumnHeads::Column& ColumnHeads::columnToChange(int x) {
    std::unique_ptr<ColumnBlock>& block = blocks_[std::size_t(x) / BlockColumns];
    if (!block) {
        account_.take(sizeof(ColumnBlock));
        block = std::make_unique<ColumnBlock>();
    }
    return (*block)[std::size_t(x) % BlockColumns];
}

void ColumnHeads::store(int x, int y) {
    // A column without a block reads start 0, so a change in row 0 returns before any memory is
    // taken.
    if (std::uint32_t(y) <= columnAt(x).start) return;
    Column& column = columnToChange(x);
    // Tests for the longest run, so that no run is split between chunks: forEachRun() decodes each
    // chunk by itself.
    if (column.last == NoChunk ||
        chunkAt(column.last).used + RunBytesAtMost > int(sizeof(Chunk::bytes))) {
        const std::uint32_t added = newChunk();
        if (column.last != NoChunk)
            chunkAt(column.last).next = added;
        else
            column.first = added;
        column.last = added;
    }
    Chunk& chunk = chunkAt(column.last);
    std::uint8_t* p = chunk.bytes + chunk.used;
    for (int c = 0; c < 3; ++c)
        *p++ = color_[c][x];
    // Seven bits a byte, lowest first, the high bit set while more follow: 300 becomes 0xAC, 0x02.
    for (std::uint32_t length = std::uint32_t(y) - column.start;; length >>= 7) {
        if (length < 0x80) {
            *p++ = std::uint8_t(length);
            break;
        }
        *p++ = std::uint8_t(length | 0x80);
    }
    chunk.used = std::uint8_t(p - chunk.bytes);
}

} // namespace edges
