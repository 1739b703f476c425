// The edge pass's result for a layer, kept in memory in the layer's colour
// channels (grey layers keep one, the pass giving red = green = blue on
// them), and the background rule that turns it into the layer's pixels.
#pragma once

#include "LayerRows.h"
#include "Rows.h"

#include <cstdint>
#include <memory>
#include <vector>

// What the pixels the pass turns white become.
enum class Background {
    // Opaque white.
    White = 0,
    // Fully transparent, so the outline can lie on a layer above the
    // painting.
    Transparent = 1,
};

class LayerResult : public RowSink {
public:
    // Rows of a layer of this many colour channels (1 or 3). start() takes
    // the pixels, whose memory LayerEdges asks for before.
    explicit LayerResult(int colours) : colours_(colours) {}

    // Takes the pixels for a result of this format before start() would,
    // with up to `threads` threads (clearedBytes()).
    void takeMemory(const RowFormat& format, int threads);

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override {}
    std::uint8_t* placeOfRow(int y) override;
    std::uint64_t memoryFor(const RowFormat& format) const override;

    int width() const { return width_; }
    int height() const { return height_; }

    // Pixels [x, x + count) of row y as a layer of layout `into` holds them
    // (its colours those of this result): a white pixel as the background
    // makes it, every other one its colour at full opacity. Transparent
    // needs a layout with alpha.
    void writeRow(int y, int x, int count, const LayerLayout& into, Background background,
                  std::uint8_t* out) const;

    // The pixels of a view of the result at a zoom, as writeRow() makes
    // them: view pixel (i, j) is the mean of the result's pixels in columns
    // [columns[i].begin, columns[i].end) and rows [rows[j].begin,
    // rows[j].end) (colours weighted by their opacity), so that a view
    // zoomed in repeats the result's own pixels and one zoomed out shrinks
    // the whole of it. Each span holds at least one pixel, all within the
    // result; view rows are rowStride bytes apart in out. Up to threads
    // threads share the view's rows.
    struct Span {
        int begin = 0;
        int end = 0;
    };
    void writeView(const std::vector<Span>& columns, const std::vector<Span>& rows,
                   const LayerLayout& into, Background background, std::uint8_t* out,
                   std::size_t rowStride, int threads = 1) const;

private:
    int colours_;
    int width_ = 0;
    int height_ = 0;
    std::unique_ptr<std::uint8_t[]> pixels_;
    std::uint64_t bytes_ = 0;
};
