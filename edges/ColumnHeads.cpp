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
    : account_(account), columns_(std::size_t(width)),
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
    return addBytes(multiplyBytes(std::uint64_t(width), sizeof(Column)), 4 * columns);
}

void ColumnHeads::begin(const std::uint8_t* const row[3]) {
    for (int c = 0; c < 3; ++c)
        std::memcpy(color_[c], row[c], columns_.size());
}

ColumnHeads::Chunk* ColumnHeads::newChunk() {
    if (slabUsed_ == slabChunks_) {
        // From 4 KiB to a mebibyte, each slab twice the one before.
        const std::size_t chunks = std::clamp<std::size_t>(2 * slabChunks_, 64, 16384);
        account_.take(sizeof(Chunk) * chunks);
        try {
            slabs_.push_back(std::unique_ptr<Chunk[]>(new Chunk[chunks]));
        } catch (const std::bad_alloc&) {
            throw Error::outOfMemory();
        }
        slabChunks_ = chunks;
        slabUsed_ = 0;
    }
    Chunk* chunk = &slabs_.back()[slabUsed_++];
    chunk->next = nullptr;
    chunk->used = 0;
    return chunk;
}

void ColumnHeads::store(int x, int y) {
    Column& column = columns_[std::size_t(x)];
    if (std::uint32_t(y) <= column.start) return;
    if (!column.last || column.last->used + RunBytesAtMost > int(sizeof(Chunk::bytes))) {
        Chunk* added = newChunk();
        if (column.last)
            column.last->next = added;
        else
            column.first = added;
        column.last = added;
    }
    Chunk& chunk = *column.last;
    std::uint8_t* p = chunk.bytes + chunk.used;
    for (int c = 0; c < 3; ++c)
        *p++ = color_[c][x];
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
