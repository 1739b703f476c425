// Pictures and sinks built in memory for the writer and save tests.
#pragma once

#include "ByteSink.h"
#include "Error.h"
#include "Picture.h"

#include <algorithm>
#include <functional>

// A picture of the given format whose pixel (x, y) is colorAt(x, y). An
// indexed picture gets a palette holding every colour it will be asked for.
inline Picture makePicture(int width, int height, int bitsPerPixel,
                           const std::function<ColorValue(int, int)>& colorAt) {
    if (bitsPerPixel > 8 || width <= 0 || height <= 0) {
        Picture picture(width, height, bitsPerPixel);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                picture.setPixel(x, y, colorAt(x, y));
        return picture;
    }
    QImage image(width, height, QImage::Format_Indexed8);
    QList<QRgb> table;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const ColorValue c = colorAt(x, y);
            const QRgb rgb = qRgb(redOf(c), greenOf(c), blueOf(c));
            qsizetype index = table.indexOf(rgb);
            if (index < 0) {
                index = table.size();
                table.append(rgb);
            }
            image.scanLine(y)[x] = uchar(index);
        }
    }
    while (table.size() < (1 << bitsPerPixel))
        table.append(qRgb(0, 0, 0));
    image.setColorTable(table);
    return Picture(image, bitsPerPixel);
}

// A colour per position that differs in every channel, so swapped channels,
// flipped rows or a shifted column show.
inline ColorValue patternColor(int x, int y) {
    return colorValue(x * 37 + y * 11 + 5, x * 7 + y * 53 + 100, x * 91 + y * 3 + 200);
}

// A few colours only, for pictures that must fit a 1-bit or 4-bit palette.
inline ColorValue twoColors(int x, int y) {
    return (x + 2 * y) % 3 == 0 ? colorValue(250, 20, 0) : colorValue(0, 90, 240);
}

// Passes the first `limit` bytes on, then fails the way a full disk does.
class RefusingSink : public ByteSink {
public:
    RefusingSink(ByteSink& next, std::size_t limit) : next_(next), left_(limit) {}
    void write(const void* data, std::size_t size) override {
        const std::size_t taken = std::min(size, left_);
        if (taken > 0) next_.write(data, taken);
        left_ -= taken;
        if (taken < size) throw Error::streamWrite();
    }
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
        const std::size_t taken = std::min(size, left_);
        if (taken > 0) next_.writeAt(offset, data, taken);
        left_ -= taken;
        if (taken < size) throw Error::streamWrite();
    }

private:
    ByteSink& next_;
    std::size_t left_;
};

// Counts the calls it gets, for "writes nothing at all".
class CountingSink : public ByteSink {
public:
    void write(const void*, std::size_t size) override {
        ++calls;
        bytes += size;
    }
    void writeAt(std::uint64_t, const void*, std::size_t size) override {
        ++calls;
        bytes += size;
    }
    int calls = 0;
    std::size_t bytes = 0;
};
