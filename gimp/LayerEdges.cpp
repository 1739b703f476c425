/*
 * Keeps a layer's pixels beside the edge pass's result and runs the pass from one to the other, on
 * the caller's thread or on one of its own. In the second case the reader reports filled rows
 * through rowsRead(), and the pass sleeps in waitForRows() until its next band is there. Both ways
 * write result_, so one run has to end before another starts.
 */
#include "LayerEdges.h"

#include "Memory.h"

#include <utility>

namespace {

// Thrown inside the pass's thread to end it when the layer goes first.
struct Abandoned {};

RowFormat passFormatOf(const LayerLayout& layout) {
    RowFormat format;
    format.width = layout.width;
    format.height = layout.height;
    return format;
}

} // namespace

std::uint64_t LayerEdges::memoryFor(const LayerLayout& layout) {
    LayerResult result(layout.colours);
    const edges::EdgePass pass(result, edges::DefaultDepth);
    return addBytes(addBytes(layout.bytes(), layerRowsMemory(layout)),
                    pass.memoryFor(passFormatOf(layout)));
}

LayerEdges::LayerEdges(const LayerLayout& layout, int threads)
    : layout_(layout), result_(layout.colours) {
    requireMemory(memoryFor(layout));
    source_ = clearedBytes(std::size_t(layout.bytes()), threads);
    result_.takeMemory(passFormatOf(layout), threads);
}

void LayerEdges::decide(int depth, edges::PassThreads threads) {
    edges::EdgePass pass(result_, depth, threads);
    sendLayerRows(layout_, source_.get(), pass);
}

void LayerEdges::startDeciding(int depth, edges::PassThreads threads) {
    decider_ = std::thread([this, depth, threads] {
        try {
            edges::EdgePass pass(result_, depth, threads);
            sendLayerRows(layout_, source_.get(), pass, [this](int rows) { waitForRows(rows); });
        } catch (const Abandoned&) {
        } catch (...) {
            failure_ = std::current_exception();
        }
    });
}

void LayerEdges::rowsRead(int rows) {
    {
        const std::lock_guard lock(mutex_);
        rowsRead_ = rows;
    }
    rowsCame_.notify_one();
}

void LayerEdges::waitForRows(int rows) {
    std::unique_lock lock(mutex_);
    rowsCame_.wait(lock, [&] { return rowsRead_ >= rows || abandoned_; });
    // Rows that are already there still go through after the layer is abandoned; only a band short
    // of rows ends the pass.
    if (rowsRead_ < rows) throw Abandoned{};
}

// All rows have to be reported first, or join() waits for ever. After the join failure_ needs no
// lock, and the exchange empties it so that it is thrown once.
void LayerEdges::finishDeciding() {
    decider_.join();
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

LayerEdges::~LayerEdges() {
    if (!decider_.joinable()) return;
    {
        const std::lock_guard lock(mutex_);
        abandoned_ = true;
    }
    rowsCame_.notify_one();
    decider_.join();
}
