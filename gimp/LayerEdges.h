// A layer's pixels and the edges found in them, both in memory: the layer
// is read once, and the pass decided on the whole of it for each depth
// asked for, so that what any part of the layer (the preview's, the
// selection's) gets is the whole layer's result there.
#pragma once

#include "EdgePass.h"
#include "LayerResult.h"
#include "LayerRows.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class LayerEdges {
public:
    // Asks for the memory of the pixels, the result and the pass first:
    // throws Error::outOfMemory() when the process cannot have it, before
    // anything is taken. Up to `threads` threads take the pixels' memory
    // side by side (its first touch: 34 ms for 24 MP on one thread, 7 ms
    // on eight).
    explicit LayerEdges(const LayerLayout& layout, int threads = 1);

    const LayerLayout& layout() const { return layout_; }
    // Row y of the layer's pixels, to be filled before decide().
    std::uint8_t* sourceRow(int y) { return source_.get() + std::size_t(y) * layout_.rowBytes(); }
    const std::uint8_t* sourceRow(int y) const {
        return source_.get() + std::size_t(y) * layout_.rowBytes();
    }

    // Runs the pass at this depth over the whole layer into result().
    void decide(int depth, edges::PassThreads threads = {});

    // The same while the layer is still being read: the pass runs on a
    // thread of its own and takes each band of rows once rowsRead() has
    // said they are there; finishDeciding() waits for it to end, throwing
    // what it threw. A LayerEdges that goes first stops it.
    void startDeciding(int depth, edges::PassThreads threads = {});
    // Rows [0, rows) of the layer's pixels are filled.
    void rowsRead(int rows);
    void finishDeciding();

    ~LayerEdges();
    LayerEdges(const LayerEdges&) = delete;
    LayerEdges& operator=(const LayerEdges&) = delete;
    const LayerResult& result() const { return result_; }

    // What a layer of this layout takes here in all: its pixels, the
    // result's, the rows between them and the pass's own.
    static std::uint64_t memoryFor(const LayerLayout& layout);

private:
    void waitForRows(int rows);

    LayerLayout layout_;
    std::unique_ptr<std::uint8_t[]> source_;
    LayerResult result_;

    std::thread decider_;
    std::mutex mutex_;
    std::condition_variable rowsCame_;
    int rowsRead_ = 0;
    bool abandoned_ = false;
    std::exception_ptr failure_;
};
