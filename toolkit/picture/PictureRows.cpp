/*
 * Carries rows into and out of pictures held in memory. sendRows() describes the picture, checks
 * the memory the sink asks for, then calls start(), putRows() band by band and finish(). Both
 * picture sinks need start() before putRows(), since it sizes the picture and settles how rows are
 * stored. A row whose pointer is already the picture's own line, as placeOfRow() gives it, is not
 * copied again.
 */
#include "PictureRows.h"

#include "Error.h"
#include "Memory.h"
#include "PixelRelease.h"

#include <QList>
#include <algorithm>
#include <cstring>
#include <vector>

// Memory is counted once the pictures replaced before have given theirs
// back.
std::uint64_t PictureSink::memoryFor(const RowFormat& format) const {
    waitForPixelReleases();
    return Picture::storageBytes(format.width, format.height, format.bitsPerPixel);
}

void PictureSink::start(const RowFormat& format) {
    if (format.isEmpty()) {
        // No pixels are made here, but the Picture still keeps both sides, so a format 0 wide and
        // 5 high stays that size.
        picture_ = Picture(format.width, format.height, format.bitsPerPixel);
        return;
    }
    QImage image = Picture::allocateStorage(format.width, format.height,
                                            Picture::storageFormatFor(format.bitsPerPixel));
    // Layout and storage must agree because putRows() copies bytes unconverted: an Indexed8 line
    // has one byte a pixel, an RGB888 line three.
    if (format.layout == RowLayout::Indexed8) {
        if (image.format() != QImage::Format_Indexed8) throw Error::invalidPixelFormat();
        QList<QRgb> table;
        table.reserve(qsizetype(format.palette.size()));
        for (const PaletteColor& c : format.palette)
            table.append(qRgb(c.red, c.green, c.blue));
        image.setColorTable(table);
    } else if (image.format() != QImage::Format_RGB888) {
        throw Error::invalidPixelFormat();
    }
    rowBytes_ = format.rowBytes();
    picture_ = Picture(std::move(image), format.bitsPerPixel);
}

void PictureSink::putRows(int y, int count, const std::uint8_t* const* rows) {
    for (int i = 0; i < count; ++i) {
        std::uint8_t* place = picture_.row(y + i);
        if (rows[i] != place) std::memcpy(place, rows[i], rowBytes_);
    }
}

std::uint64_t RowsIntoPicture::memoryFor(const RowFormat& format) const {
    waitForPixelReleases();
    // At the same size setHeight() and setWidth() return early, so no new pixels are made.
    if (format.width == target_.width() && format.height == target_.height()) return 0;
    return Picture::storageBytes(format.width, format.height, target_.bitsPerPixel());
}

void RowsIntoPicture::start(const RowFormat& format) {
    if (format.layout != RowLayout::Rgb24) throw Error::invalidPixelFormat();
    target_.setHeight(format.height);
    target_.setWidth(format.width);
    // 16-bit pictures are also kept as RGB888 but must go through setPixel(), which cuts each
    // channel to 5 bits: 200 becomes 25, stored as 206. A plain copy would leave 200.
    direct_ = !target_.isEmpty() && target_.storageFormat() == QImage::Format_RGB888 &&
              target_.bitsPerPixel() != 16;
}

void RowsIntoPicture::putRows(int y, int count, const std::uint8_t* const* rows) {
    const int width = target_.width();
    if (direct_) {
        for (int i = 0; i < count; ++i) {
            std::uint8_t* place = target_.row(y + i);
            // Copies the pixels without the line's padding: 5 pixels are 15 bytes of a 16-byte
            // line.
            if (rows[i] != place) std::memcpy(place, rows[i], std::size_t(width) * 3);
        }
        return;
    }
    // Formats that cannot hold every colour take each as their own pixel
    // writes would; the notification is the caller's.
    auto onChange = target_.takeOnChange();
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* p = rows[i];
        for (int x = 0; x < width; ++x, p += 3)
            target_.setPixel(x, y + i, colorValue(p[0], p[1], p[2]));
    }
    target_.setOnChange(std::move(onChange));
}

std::vector<PaletteColor> paletteOf(const Picture& picture) {
    std::vector<PaletteColor> palette;
    for (const QRgb c : picture.palette())
        palette.push_back({std::uint8_t(qRed(c)), std::uint8_t(qGreen(c)), std::uint8_t(qBlue(c))});
    return palette;
}

RowFormat rowFormatOf(const Picture& picture) {
    RowFormat format;
    format.width = picture.width();
    format.height = picture.height();
    format.bitsPerPixel = picture.bitsPerPixel();
    // An empty picture has no QImage format to go by, so it is described as Rgb24 without a
    // palette, even at 8 bits.
    const bool indexed = !picture.isEmpty() && picture.storageFormat() == QImage::Format_Indexed8;
    format.layout = indexed ? RowLayout::Indexed8 : RowLayout::Rgb24;
    if (indexed) format.palette = paletteOf(picture);
    return format;
}

void sendRows(const Picture& picture, RowSink& sink) {
    const RowFormat format = rowFormatOf(picture);
    requireMemory(sink.memoryFor(format));
    sink.start(format);
    // The picture holds every row: they go at once.
    const int band =
        format.isEmpty() ? 0 : bandRows(format.rowBytes(), format.height, RowUse::Held);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(band));
    // For an empty format band is 0 and y would never advance; the width test keeps a picture 0
    // wide and 5 high out of the loop, while start() and finish() still run.
    for (int y = 0; y < format.height && format.width > 0;) {
        const int n = std::min(band, format.height - y);
        for (int i = 0; i < n; ++i)
            rows[std::size_t(i)] = picture.constRow(y + i);
        sink.putRows(y, n, rows.data());
        y += n;
    }
    sink.finish();
}
