/*
 * Feeds a layer held in memory to a RowSink from top to bottom, in bands, as three-byte pixels
 * laid over white. sendLayerRows() converts each band into the same buffer, so a sink has to copy
 * what it needs after putRows() returns. An exception from the wait or from the sink leaves before
 * finish() is called.
 */
#include "LayerRows.h"

#include "Crew.h"

#include <algorithm>

namespace {

void toRgb(const LayerLayout& layout, const std::uint8_t* in, std::uint8_t* out) {
    const int width = layout.width;
    if (layout.colours == 3 && !layout.alpha) {
        std::copy(in, in + std::size_t(width) * 3, out);
        return;
    }
    const std::size_t step = layout.bytesPerPixel();
    for (int x = 0; x < width; ++x, in += step, out += 3) {
        // The alpha byte follows the colours, at index 1 for grey and 3 for RGB; grey repeats its
        // one channel three times.
        const unsigned a = layout.alpha ? in[layout.colours] : 255;
        for (int c = 0; c < 3; ++c)
            out[c] = overWhite(in[layout.colours == 3 ? c : 0], a);
    }
}

RowFormat rowFormatOf(const LayerLayout& layout) {
    RowFormat format;
    format.width = layout.width;
    format.height = layout.height;
    format.bitsPerPixel = int(layout.bytesPerPixel() * 8);
    return format;
}

} // namespace

std::unique_ptr<std::uint8_t[]> clearedBytes(std::size_t bytes, int threads) {
    auto cleared = std::make_unique_for_overwrite<std::uint8_t[]>(bytes);
    // A thread clears a mebibyte at least.
    const std::size_t parts =
        std::clamp<std::size_t>(std::size_t(std::max(threads, 1)), 1, bytes / (1 << 20) + 1);
    // The memory comes unset, so each byte is written once, by the thread that has its part. Three
    // mebibytes give at most four parts even with eight threads; zero bytes give one empty part.
    Crew(int(parts)).run(parts, [&](std::size_t part) {
        std::fill(cleared.get() + bytes * part / parts, cleared.get() + bytes * (part + 1) / parts,
                  0);
    });
    return cleared;
}

std::uint64_t layerRowsMemory(const LayerLayout& layout) {
    const RowFormat format = rowFormatOf(layout);
    return std::uint64_t(format.rowBytes()) *
           std::uint64_t(bandRowsFor(format.rowBytes(), format.height));
}

void sendLayerRows(const LayerLayout& layout, const std::uint8_t* pixels, RowSink& sink,
                   const std::function<void(int)>& waitForRows) {
    const RowFormat format = rowFormatOf(layout);
    sink.start(format);
    if (format.isEmpty()) {
        sink.finish();
        return;
    }
    const int bandRows = bandRowsFor(format.rowBytes(), format.height);
    RowBand band(format.rowBytes(), bandRows);
    for (int y = 0; y < layout.height; y += bandRows) {
        const int count = std::min(bandRows, layout.height - y);
        // Waits for the band's last row before reading its first: 100 rows in bands of 64 wait for
        // 64, then for 100.
        if (waitForRows) waitForRows(y + count);
        for (int i = 0; i < count; ++i)
            toRgb(layout, pixels + std::size_t(y + i) * layout.rowBytes(), band.row(i));
        sink.putRows(y, count, band.rows());
    }
    sink.finish();
}
