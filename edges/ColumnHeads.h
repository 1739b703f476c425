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

#include <array>
#include <bit>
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
        columnToChange(x).start = std::uint32_t(y);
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
        const Column& column = columnAt(x);
        for (std::uint32_t at = column.first; at != NoChunk;) {
            const Chunk* chunk = &chunkAt(at);
            at = chunk->next;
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

    // A piece of one column's runs; a column's chunks are linked in order,
    // by their numbers (chunkAt()), so that a column's own state is 12
    // bytes.
    static constexpr std::uint32_t NoChunk = 0xFFFFFFFF;
    struct Chunk {
        std::uint32_t next;
        std::uint8_t used;
        std::uint8_t bytes[59];
    };
    static_assert(sizeof(Chunk) == 64);

    struct Column {
        // The column's first and last chunk, none before the first.
        std::uint32_t first = NoChunk;
        std::uint32_t last = NoChunk;
        // The row the run not stored yet starts at.
        std::uint32_t start = 0;
    };

    // The columns' state is made a block of them at a time, for the first
    // of them that stores a run: a head that ends in the top row, as most
    // do, or a picture of one row, takes none.
    static constexpr std::size_t BlockColumns = 64;
    using ColumnBlock = std::array<Column, BlockColumns>;
    const Column& columnAt(int x) const {
        static const Column none;
        const auto& block = blocks_[std::size_t(x) / BlockColumns];
        return block ? (*block)[std::size_t(x) % BlockColumns] : none;
    }
    Column& columnToChange(int x);

    // Stores column x's run from its start down to row y, if it has rows.
    void store(int x, int y);
    std::uint32_t newChunk();
    // Chunk number at: slab k holds FirstSlabChunks << k chunks up to
    // LastSlabChunks, and every slab after that many.
    static constexpr std::uint32_t FirstSlabChunks = 64;
    static constexpr std::uint32_t LastSlabChunks = 16384;
    static constexpr std::uint32_t GrowingSlabs = 8;
    static constexpr std::uint32_t GrowingChunks = FirstSlabChunks * ((1u << GrowingSlabs) - 1);
    const Chunk& chunkAt(std::uint32_t at) const {
        if (at < GrowingChunks) {
            const std::uint32_t k = std::uint32_t(std::bit_width(at / FirstSlabChunks + 1)) - 1;
            return slabs_[k][at - FirstSlabChunks * ((1u << k) - 1)];
        }
        at -= GrowingChunks;
        return slabs_[GrowingSlabs + at / LastSlabChunks][at % LastSlabChunks];
    }
    Chunk& chunkAt(std::uint32_t at) {
        return const_cast<Chunk&>(static_cast<const ColumnHeads&>(*this).chunkAt(at));
    }

    MemoryAccount& account_;
    std::vector<std::unique_ptr<ColumnBlock>> blocks_;
    const int width_;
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
    std::uint32_t chunks_ = 0;
    std::uint32_t slabFree_ = 0;
};

} // namespace edges
