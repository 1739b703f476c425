// The pixels of the columns' heads, for the edge pass to settle at the end.
//
// A column's head is the part above its first pixel marked through a
// neighbour: rows 0 to that row, or the whole column where there is none.
// Its pixels depend on the colour carried in from the bottom of the column
// before, known only once the last row is in, so they wait. They are kept
// per column as runs of one colour, top first: a head in a region of one
// colour costs one run, however long, and one of noise four bytes a pixel.
#pragma once

#include "Memory.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace edges {

// A colour as the pass keeps it: red in bits 0-7, green 8-15, blue 16-23.
using PackedColor = std::uint32_t;
inline constexpr PackedColor PackedWhite = 0xFFFFFF;

inline PackedColor packColor(std::uint8_t red, std::uint8_t green, std::uint8_t blue) {
    return PackedColor(red) | PackedColor(green) << 8 | PackedColor(blue) << 16;
}

class ColumnHeads {
public:
    // Every piece of memory the runs take is taken from account first.
    ColumnHeads(int width, MemoryAccount& account);
    ColumnHeads(const ColumnHeads&) = delete;
    ColumnHeads& operator=(const ColumnHeads&) = delete;

    // What the heads take whatever the picture: their state per column.
    static std::uint64_t memoryFor(int width);

    // The next pixel down the head of column x.
    void add(int x, PackedColor color) {
        Column& column = columns_[std::size_t(x)];
        if (column.count > 0 && column.color == color) {
            ++column.count;
            return;
        }
        if (column.count > 0) store(column);
        column.color = color;
        column.count = 1;
    }

    // Calls visit(color, length) for each run of column x's head, top first.
    template <class Visit> void forEachRun(int x, const Visit& visit) const {
        const Column& column = columns_[std::size_t(x)];
        for (std::uint32_t at = column.first; at != None;) {
            const Chunk& chunk = chunkAt(at);
            for (const std::uint8_t* p = chunk.bytes; p < chunk.bytes + chunk.used;) {
                const PackedColor color = packColor(p[0], p[1], p[2]);
                p += 3;
                std::uint32_t length = 0;
                for (int shift = 0;; shift += 7) {
                    length |= std::uint32_t(*p & 0x7F) << shift;
                    if (!(*p++ & 0x80)) break;
                }
                visit(color, length);
            }
            at = chunk.next;
        }
        if (column.count > 0) visit(column.color, column.count);
    }

private:
    static constexpr std::uint32_t None = 0xFFFFFFFF;
    // A run takes 3 bytes of colour and its length in 1 to 5 bytes.
    static constexpr int RunBytesAtMost = 8;

    // A piece of one column's runs; a column's chunks are linked in order.
    struct Chunk {
        std::uint32_t next;
        std::uint8_t used;
        std::uint8_t bytes[59];
    };
    static_assert(sizeof(Chunk) == 64);
    static constexpr int ChunksPerSlab = 1 << 14;

    struct Column {
        // The column's first and last chunk, None before the first.
        std::uint32_t first = None;
        std::uint32_t last = None;
        // The run not stored yet.
        PackedColor color = 0;
        std::uint32_t count = 0;
    };

    const Chunk& chunkAt(std::uint32_t at) const {
        return slabs_[at / ChunksPerSlab][at % ChunksPerSlab];
    }
    Chunk& chunkAt(std::uint32_t at) { return slabs_[at / ChunksPerSlab][at % ChunksPerSlab]; }
    // Stores the column's pending run in its chunks.
    void store(Column& column);
    std::uint32_t newChunk();

    MemoryAccount& account_;
    std::vector<Column> columns_;
    std::vector<std::unique_ptr<Chunk[]>> slabs_;
    std::uint32_t chunks_ = 0;
};

} // namespace edges
