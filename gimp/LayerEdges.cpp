#include "LayerEdges.h"

#include "Memory.h"

namespace {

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

LayerEdges::LayerEdges(const LayerLayout& layout) : layout_(layout), result_(layout.colours) {
    requireMemory(memoryFor(layout));
    source_.resize(std::size_t(layout.bytes()));
}

void LayerEdges::decide(int depth, edges::PassThreads threads) {
    edges::EdgePass pass(result_, depth, threads);
    sendLayerRows(layout_, source_.data(), pass);
}
