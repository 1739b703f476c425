// A bitmap of width x height pixels with a declared pixel format.
//
// The pixels are held in a QImage, which shares them between copies until
// one side writes. The declared bits per pixel (1, 4, 8, 16, 24 or 32) are
// what the file or the caller asked for; the QImage may hold them in a
// wider form:
//   1, 4, 8 bits  -> QImage::Format_Indexed8 with the palette as colour table
//   16, 24, 32    -> QImage::Format_RGB888 (bytes R, G, B; a 16-bit
//                    picture's channels already expanded to 8 bits)
// So a row of a picture is a row as the rows between readers, the pass and
// writers carry it (Rows.h): Indexed8 or Rgb24.
// Width and height are kept apart from the QImage, since a picture may be
// 0 pixels wide and still N high.
//
// Pixels a picture held alone when it is replaced or destroyed are given
// back on the release thread (PixelRelease.h).
//
// Every change raises the holder's change notification. The notification
// belongs to the Picture object, not to the pixels: copying a picture does
// not copy its listener, and assigning into a picture raises the target's.
#pragma once

#include "ColorValue.h"

#include <QImage>
#include <QList>
#include <cstdint>
#include <functional>
#include <utility>

class Picture {
public:
    Picture() = default;
    // Throws Error::outOfMemory() when the pixels cannot be had.
    Picture(int width, int height, int bitsPerPixel);
    // Takes over pixels already made; the image's format must be the one
    // that bitsPerPixel maps to (see above).
    Picture(QImage image, int bitsPerPixel);

    Picture(const Picture& other);
    Picture& operator=(const Picture& other);
    Picture(Picture&& other) noexcept;
    Picture& operator=(Picture&& other) noexcept;
    ~Picture();

    int width() const { return width_; }
    int height() const { return height_; }
    bool isEmpty() const { return width_ <= 0 || height_ <= 0; }
    int bitsPerPixel() const { return bitsPerPixel_; }
    bool isIndexed() const { return bitsPerPixel_ <= 8; }
    QList<QRgb> palette() const { return image_.colorTable(); }

    // 0x00BBGGRR; OutsideColor outside the picture.
    ColorValue pixel(int x, int y) const;
    // Does nothing outside the picture; raises the change notification.
    void setPixel(int x, int y, ColorValue color);

    // A value equal to the present one changes nothing; another resizes the
    // picture, keeps its pixel format and the pixels that still fit, fills
    // the new area with white, and raises the change notification.
    void setWidth(int width);
    void setHeight(int height);

    // Whole-row access for kernels. row() makes the pixels this picture's
    // own first; call changed() when done writing.
    const uchar* constRow(int y) const { return image_.constScanLine(y); }
    uchar* row(int y) { return image_.scanLine(y); }
    qsizetype bytesPerLine() const { return image_.bytesPerLine(); }
    QImage::Format storageFormat() const { return image_.format(); }
    const QImage& image() const { return image_; }

    // True when both share the same pixel memory (no copy was made yet).
    bool sharesPixelsWith(const Picture& other) const;

    void setOnChange(std::function<void()> handler) { onChange_ = std::move(handler); }
    // Removes the handler and gives it back, for writes that notify once
    // when they are all done.
    std::function<void()> takeOnChange() { return std::exchange(onChange_, {}); }
    void changed() const {
        if (onChange_) onChange_();
    }

    static QImage::Format storageFormatFor(int bitsPerPixel);
    // The pixel memory of a width x height picture of those bits per pixel.
    static std::uint64_t storageBytes(int width, int height, int bitsPerPixel);

    // Who first touches fresh pixel memory: the caller, at once, or the
    // threads that fill it, each the pages it writes first (the edge pass's
    // strips), so that the system's work to hand them out is shared out too.
    enum class FreshPages { TouchedNow, TouchedByFiller };
    // Pixel memory for a width x height image of that format, taken at once
    // (see Picture.cpp), where TouchedNow by up to threads threads (as many
    // as the process may run on, unless told), each a share of the rows.
    // Throws Error::outOfMemory() when it cannot be had.
    static constexpr int AllProcessors = 0;
    static QImage allocateStorage(int width, int height, QImage::Format format,
                                  FreshPages pages = FreshPages::TouchedNow,
                                  int threads = AllProcessors);

private:
    void resize(int width, int height);

    QImage image_;
    int width_ = 0;
    int height_ = 0;
    int bitsPerPixel_ = 24;
    std::function<void()> onChange_;
};
