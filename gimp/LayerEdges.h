// A layer's pixels and the edges found in them, both in memory: the layer
// is read once, and the pass decided on the whole of it for each depth
// asked for, so that what any part of the layer (the preview's, the
// selection's) gets is the whole layer's result there.
#pragma once

#include "EdgePass.h"
#include "LayerResult.h"
#include "LayerRows.h"

#include <cstdint>
#include <vector>

class LayerEdges {
public:
    // Asks for the memory of the pixels, the result and the pass first:
    // throws Error::outOfMemory() when the process cannot have it, before
    // anything is taken.
    explicit LayerEdges(const LayerLayout& layout);

    const LayerLayout& layout() const { return layout_; }
    // Row y of the layer's pixels, to be filled before decide().
    std::uint8_t* sourceRow(int y) { return source_.data() + std::size_t(y) * layout_.rowBytes(); }
    const std::uint8_t* sourceRow(int y) const {
        return source_.data() + std::size_t(y) * layout_.rowBytes();
    }

    // Runs the pass at this depth over the whole layer into result().
    void decide(int depth, edges::PassThreads threads = {});
    const LayerResult& result() const { return result_; }

    // What a layer of this layout takes here in all: its pixels, the
    // result's, the rows between them and the pass's own.
    static std::uint64_t memoryFor(const LayerLayout& layout);

private:
    LayerLayout layout_;
    std::vector<std::uint8_t> source_;
    LayerResult result_;
};
