// The pixels of the columns' heads, for the edge pass to settle at the end.
//
// A column's head is the part above its first pixel marked through a
// neighbour: rows 0 to that row, or the whole column where there is none.
// Its pixels depend on the colour carried in from the bottom of the column
// before, known only once the last row is in, so they wait. They are kept
// per column as runs of one colour, top first: a head in a region of one
// colour costs one run, however long, and one of noise four bytes a pixel.
#pragma once

#include "EdgeKernels.h"
#include "EdgeRule.h"
#include "Memory.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace edges {

class ColumnHeads {
public:
    // Every piece of memory the runs take is taken from account first.
    // columns: the width padded to the kernel's blocks.
    ColumnHeads(int width, std::size_t columns, MemoryAccount& account);
    ColumnHeads(const ColumnHeads&) = delete;
    ColumnHeads& operator=(const ColumnHeads&) = delete;

    // What the heads take whatever the picture: their state per column.
    static std::uint64_t memoryFor(int width, std::size_t columns);

    // Where the heads stand, for kernels::findHeadChanges().
    const kernels::HeadPlanes& planes() const { return planes_; }

    // Row 0 starts every column's head.
    void begin(const std::uint8_t* const row[3]);
    // From row y on, column x's head has another colour.
    void change(int x, int y, PackedColor color) {
        store(x, y);
        Column& column = columns_[std::size_t(x)];
        column.start = std::uint32_t(y);
        for (int c = 0; c < 3; ++c)
            color_[c][x] = std::uint8_t(color >> (8 * c));
    }
    // Column x's head ends above row y: its first pixel marked through a
    // neighbour.
    void end(int x, int y) {
        store(x, y);
        ended_[x] = 0xFF;
    }

    // Calls visit(color, length) for each run of column x's head, top
    // first; a head that has not ended reaches down to row height.
    template <class Visit> void forEachRun(int x, int height, const Visit& visit) const {
        const Column& column = columns_[std::size_t(x)];
        for (const Chunk* chunk = column.first; chunk; chunk = chunk->next) {
            for (const std::uint8_t* p = chunk->bytes; p < chunk->bytes + chunk->used;) {
                const PackedColor color = packColor(p[0], p[1], p[2]);
                p += 3;
                std::uint32_t length = 0;
                for (int shift = 0;; shift += 7) {
                    length |= std::uint32_t(*p & 0x7F) << shift;
                    if (!(*p++ & 0x80)) break;
                }
                visit(color, length);
            }
        }
        if (!ended_[x] && std::uint32_t(height) > column.start)
            visit(packColor(color_[0][x], color_[1][x], color_[2][x]),
                  std::uint32_t(height) - column.start);
    }

private:
    // A run takes 3 bytes of colour and its length in 1 to 5 bytes.
    static constexpr int RunBytesAtMost = 8;

    // A piece of one column's runs; a column's chunks are linked in order.
    struct Chunk {
        Chunk* next;
        std::uint8_t used;
        std::uint8_t bytes[55];
    };
    static_assert(sizeof(Chunk) == 64);

    struct Column {
        // The column's first and last chunk, none before the first.
        Chunk* first = nullptr;
        Chunk* last = nullptr;
        // The row the run not stored yet starts at.
        std::uint32_t start = 0;
    };

    // Stores column x's run from its start down to row y, if it has rows.
    void store(int x, int y);
    Chunk* newChunk();

    MemoryAccount& account_;
    std::vector<Column> columns_;
    // The colour planes and the ended flags, padded, on a block boundary.
    struct FreeBytes {
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t, FreeBytes> bytes_;
    std::uint8_t* color_[3];
    std::uint8_t* ended_;
    kernels::HeadPlanes planes_;
    // The chunks, in slabs that grow with what they hold.
    std::vector<std::unique_ptr<Chunk[]>> slabs_;
    std::size_t slabChunks_ = 0;
    std::size_t slabUsed_ = 0;
};

} // namespace edges
