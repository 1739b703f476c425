#include "BmpWriter.h"

#include "ByteSink.h"
#include "Error.h"
#include "Picture.h"

#include <algorithm>
#include <cstring>
#include <vector>

void writeBmp24(const Picture& picture, ByteSink& sink, std::int32_t pixelsPerMeter) {
    if (picture.isEmpty()) return;
    const int width = picture.width();
    const int height = picture.height();
    writeBmp24Header(sink, width, height, pixelsPerMeter);
    const std::uint64_t stride = bmp24RowBytes(width);

    // Rows go out in blocks of about 1 MB so the sink sees few, large writes.
    const std::size_t rowsPerBlock = std::max<std::size_t>(1, (1u << 20) / stride);
    std::vector<std::uint8_t> block;
    try {
        block.assign(rowsPerBlock * stride, 0);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    std::vector<std::uint8_t> rgb(
        picture.storageFormat() == QImage::Format_RGB888 ? 0 : std::size_t(width) * 3);
    for (int y = height - 1; y >= 0;) {
        std::size_t rows = 0;
        for (; rows < rowsPerBlock && y >= 0; ++rows, --y) {
            std::uint8_t* out = block.data() + rows * stride;
            const std::uint8_t* in = picture.constRow(y);
            if (!rgb.empty()) {
                picture.rowToRgb(y, rgb.data());
                in = rgb.data();
            }
            for (int x = 0; x < width; ++x) {
                out[3 * x] = in[3 * x + 2];
                out[3 * x + 1] = in[3 * x + 1];
                out[3 * x + 2] = in[3 * x];
            }
        }
        sink.write(block.data(), rows * stride);
    }
}
