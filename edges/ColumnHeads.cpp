#include "ColumnHeads.h"

#include "Error.h"

#include <new>

namespace edges {

ColumnHeads::ColumnHeads(int width, MemoryAccount& account)
    : account_(account), columns_(std::size_t(width)) {}

std::uint64_t ColumnHeads::memoryFor(int width) {
    return multiplyBytes(std::uint64_t(width), sizeof(Column));
}

std::uint32_t ColumnHeads::newChunk() {
    if (chunks_ % ChunksPerSlab == 0) {
        // Chunks are counted in 32 bits.
        if (slabs_.size() == std::size_t(None / ChunksPerSlab)) throw Error::outOfMemory();
        account_.take(sizeof(Chunk) * ChunksPerSlab);
        try {
            slabs_.push_back(std::unique_ptr<Chunk[]>(new Chunk[ChunksPerSlab]));
        } catch (const std::bad_alloc&) {
            throw Error::outOfMemory();
        }
    }
    Chunk& chunk = chunkAt(chunks_);
    chunk.next = None;
    chunk.used = 0;
    return chunks_++;
}

void ColumnHeads::store(Column& column) {
    if (column.last == None ||
        chunkAt(column.last).used + RunBytesAtMost > int(sizeof(Chunk::bytes))) {
        const std::uint32_t added = newChunk();
        if (column.last == None)
            column.first = added;
        else
            chunkAt(column.last).next = added;
        column.last = added;
    }
    Chunk& chunk = chunkAt(column.last);
    std::uint8_t* p = chunk.bytes + chunk.used;
    *p++ = std::uint8_t(column.color);
    *p++ = std::uint8_t(column.color >> 8);
    *p++ = std::uint8_t(column.color >> 16);
    for (std::uint32_t length = column.count;; length >>= 7) {
        if (length < 0x80) {
            *p++ = std::uint8_t(length);
            break;
        }
        *p++ = std::uint8_t(length | 0x80);
    }
    chunk.used = std::uint8_t(p - chunk.bytes);
    column.count = 0;
}

} // namespace edges
