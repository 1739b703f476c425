// The edge pass between pictures, over the pass on rows (EdgeRows.cpp).
#include "EdgePass.h"

#include "EdgeRows.h"
#include "Picture.h"

#include <cstring>

namespace edges {
namespace {

using Byte = unsigned char;

// The result picture's own rows as the place for the pass's rows.
class PictureRows : public ResultRows {
public:
    PictureRows(Byte* first, qsizetype stride, int width)
        : first_(first), stride_(stride), rowBytes_(std::size_t(width) * 3) {}
    void putFinal(int y, const Byte* row) override { std::memcpy(held(y), row, rowBytes_); }
    void putHeld(int y, const Byte* row) override { std::memcpy(held(y), row, rowBytes_); }
    Byte* held(int y) override { return first_ + qsizetype(y) * stride_; }
    void release(int) override {}

private:
    Byte* first_;
    qsizetype stride_;
    std::size_t rowBytes_;
};

// A source picture in another pixel format than 3-byte pixels.
class PictureConversion : public detail::ConvertedRows {
public:
    explicit PictureConversion(const Picture& picture) : picture_(picture) {}
    void copyRow(int y, Byte* out) const override { picture_.rowToRgb(y, out); }
    void copyPixel(int x, int y, Byte* out) const override {
        const ColorValue v = picture_.pixel(x, y);
        out[0] = Byte(redOf(v));
        out[1] = Byte(greenOf(v));
        out[2] = Byte(blueOf(v));
    }

private:
    const Picture& picture_;
};

void paint(const Picture& source, ResultRows& into, int depth, RowKernel kernel) {
    if (source.storageFormat() == QImage::Format_RGB888) {
        findEdges(
            PixelRows{
                source.constRow(0), source.bytesPerLine(), source.width(), source.height(), {}},
            into, depth, PassOptions{kernel});
    } else {
        detail::findEdges(PixelRows{nullptr, 0, source.width(), source.height(), {}},
                          PictureConversion(source), into, depth, kernel);
    }
}

} // namespace

void findEdges(const Picture& source, Picture& result, int depth) {
    findEdges(source, result, depth, PassOptions{});
}

void findEdges(const Picture& sourceIn, Picture& result, int depth, const PassOptions& options) {
    // A copy only shares the pixels; it keeps them readable should the
    // result be the very same picture.
    const Picture source = sourceIn;
    result.setHeight(source.height());
    result.setWidth(source.width());
    if (!source.isEmpty()) {
        if (result.storageFormat() == QImage::Format_RGB888) {
            PictureRows into(result.row(0), result.bytesPerLine(), result.width());
            paint(source, into, depth, options.kernel);
        } else {
            // A result in another pixel format takes the colours pixel by
            // pixel, as its own format stores them.
            Picture painted(source.width(), source.height(), 24);
            PictureRows into(painted.row(0), painted.bytesPerLine(), painted.width());
            paint(source, into, depth, options.kernel);
            for (int x = 0; x < source.width(); ++x) {
                for (int y = 0; y < source.height(); ++y)
                    result.setPixel(x, y, painted.pixel(x, y));
            }
        }
    }
    result.changed();
}

} // namespace edges
