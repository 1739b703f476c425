#include "Picture.h"

#include "Error.h"
#include "LargePages.h"
#include "PixelPages.h"
#include "PixelRelease.h"
#include "Processors.h"
#include "Rows.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace {

// Smaller pictures are made faster than threads start.
constexpr std::uint64_t SmallestPopulated = std::uint64_t(4) << 20;

} // namespace

std::uint64_t Picture::storageBytes(int width, int height, int bitsPerPixel) {
    if (width <= 0 || height <= 0) return 0;
    const std::uint64_t pixelBytes =
        storageFormatFor(bitsPerPixel) == QImage::Format_Indexed8 ? 1 : 3;
    // QImage pads each line to 32 bits.
    return paddedRowBytes(std::uint64_t(width), 8 * pixelBytes) * std::uint64_t(height);
}

QImage::Format Picture::storageFormatFor(int bitsPerPixel) {
    switch (bitsPerPixel) {
    case 1:
    case 4:
    case 8:
        return QImage::Format_Indexed8;
    case 16:
    case 24:
    case 32:
        return QImage::Format_RGB888;
    default:
        throw Error::invalidPixelFormat();
    }
}

// Fresh memory taken one 4 KiB page fault at a time can cost more than
// filling it; asked for in one call, the system hands out the pages in a
// fraction of that, and threads share the work out, each its own stretch
// (24 megapixels: 20 ms on one thread, 5 ms on 15). Large pages cut both
// the making and the freeing to a few milliseconds, and are asked for where
// the system can give them without stopping (LargePages.h). Either request
// is a hint; a system that refuses it hands the pages out as they are
// first written.
QImage Picture::allocateStorage(int width, int height, QImage::Format format, FreshPages pages,
                                int threads) {
    waitForPixelReleases();
    QImage image(width, height, format);
    if (image.isNull()) throw Error::outOfMemory();
#ifdef __linux__
    const std::uint64_t bytes = std::uint64_t(image.sizeInBytes());
    if (bytes < SmallestPopulated) return image;
    const PixelPages span = PixelPages::of(image);
    const std::uint64_t large = largePageBytes();
    const bool inLargePages =
        large > 0 && bytes >= 2 * large && largePagesWithoutStall(bytes) &&
        madvise(reinterpret_cast<void*>(span.begin), span.bytes(), MADV_HUGEPAGE) == 0;
#ifdef MADV_POPULATE_WRITE
    if (pages == FreshPages::TouchedNow) {
        if (threads == AllProcessors) threads = processorsAvailable();
        // Beyond four threads on large pages (32 MiB or more each), or a
        // thread per 2 MiB of small ones, they hold each other up on the
        // system's locks more than they share the work.
        if (inLargePages)
            adviseInStretches(span, MADV_POPULATE_WRITE, std::uintptr_t(large), 16,
                              std::min(threads, 4));
        else
            adviseInStretches(span, MADV_POPULATE_WRITE, span.pageBytes, 512, threads);
    }
#endif
#endif
    return image;
}

namespace {

QImage makeImage(int width, int height, int bitsPerPixel, const QList<QRgb>& palette) {
    if (width <= 0 || height <= 0) return {};
    QImage image = Picture::allocateStorage(width, height, Picture::storageFormatFor(bitsPerPixel));
    if (image.format() == QImage::Format_Indexed8) {
        QList<QRgb> table = palette;
        if (table.isEmpty()) {
            const int n = 1 << bitsPerPixel;
            for (int i = 0; i < n; ++i) {
                // An even grey ramp from black to white: 1 bit gives 0 and 255, 4 bits give steps
                // of 17.
                const int v = n == 1 ? 0 : i * 255 / (n - 1);
                table.append(qRgb(v, v, v));
            }
        }
        image.setColorTable(table);
    }
    return image;
}

// The colour a 16-bit picture can hold: 5 bits a channel, expanded back to 8.
int quantize5(int v) {
    // The top bits are repeated at the bottom so that 255 stays 255; 200 becomes 25, then 200 | 6
    // = 206.
    const int five = v >> 3;
    return (five << 3) | (five >> 2);
}

// Least squared distance over the three channels; on a tie the lower index stays. In a black and
// white table, grey 128 is 49152 from black and 48387 from white, so it goes to white. An empty
// table gives 0.
int nearestIndex(const QList<QRgb>& table, int r, int g, int b) {
    int best = 0;
    int bestDistance = INT_MAX;
    for (int i = 0; i < table.size(); ++i) {
        const int dr = qRed(table[i]) - r, dg = qGreen(table[i]) - g, db = qBlue(table[i]) - b;
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
            if (d == 0) break;
        }
    }
    return best;
}

} // namespace

Picture::Picture(int width, int height, int bitsPerPixel)
    : image_(makeImage(width, height, bitsPerPixel, {})), width_(std::max(width, 0)),
      height_(std::max(height, 0)), bitsPerPixel_(bitsPerPixel) {}

Picture::Picture(QImage image, int bitsPerPixel)
    : image_(std::move(image)), width_(image_.width()), height_(image_.height()),
      bitsPerPixel_(bitsPerPixel) {
    if (!image_.isNull() && image_.format() != storageFormatFor(bitsPerPixel))
        throw Error::invalidPixelFormat();
}

Picture::Picture(const Picture& other)
    : image_(other.image_), width_(other.width_), height_(other.height_),
      bitsPerPixel_(other.bitsPerPixel_) {}

Picture& Picture::operator=(const Picture& other) {
    if (this != &other) {
        releasePixels(std::exchange(image_, other.image_));
        width_ = other.width_;
        height_ = other.height_;
        bitsPerPixel_ = other.bitsPerPixel_;
        changed();
    }
    return *this;
}

Picture::Picture(Picture&& other) noexcept
    : image_(std::move(other.image_)), width_(other.width_), height_(other.height_),
      bitsPerPixel_(other.bitsPerPixel_) {}

Picture& Picture::operator=(Picture&& other) noexcept {
    if (this == &other) return *this;
    releasePixels(std::exchange(image_, std::move(other.image_)));
    width_ = other.width_;
    height_ = other.height_;
    bitsPerPixel_ = other.bitsPerPixel_;
    changed();
    return *this;
}

ColorValue Picture::pixel(int x, int y) const {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return OutsideColor;
    const uchar* line = image_.constScanLine(y);
    if (image_.format() == QImage::Format_Indexed8) {
        // An index past the colour table reads as black, as in Rgb24Rows.
        const QRgb c = line[x] < image_.colorCount() ? image_.color(line[x]) : qRgb(0, 0, 0);
        return colorValue(qRed(c), qGreen(c), qBlue(c));
    }
    const uchar* p = line + 3 * x;
    return colorValue(p[0], p[1], p[2]);
}

void Picture::setPixel(int x, int y, ColorValue color) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    int r = redOf(color), g = greenOf(color), b = blueOf(color);
    // scanLine() first gives this picture its own pixels if they are shared, so copies keep the
    // old colour.
    uchar* line = image_.scanLine(y);
    if (image_.format() == QImage::Format_Indexed8) {
        line[x] = uchar(nearestIndex(image_.colorTable(), r, g, b));
    } else {
        if (bitsPerPixel_ == 16) {
            r = quantize5(r);
            g = quantize5(g);
            b = quantize5(b);
        }
        line[3 * x] = uchar(r);
        line[3 * x + 1] = uchar(g);
        line[3 * x + 2] = uchar(b);
    }
    changed();
}

void Picture::setWidth(int width) {
    // Clamped before comparing, so -5 on a picture already 0 wide changes nothing.
    width = std::max(width, 0);
    if (width == width_) return;
    resize(width, height_);
}

void Picture::setHeight(int height) {
    height = std::max(height, 0);
    if (height == height_) return;
    resize(width_, height);
}

void Picture::resize(int width, int height) {
    QImage next = makeImage(width, height, bitsPerPixel_, image_.colorTable());
    if (!next.isNull()) {
        const int keepW = std::min(width, image_.isNull() ? 0 : width_);
        const int keepH = std::min(height, image_.isNull() ? 0 : height_);
        const qsizetype keepBytes = keepW * qsizetype(next.depth() / 8);
        const qsizetype lineBytes = qsizetype(width) * (next.depth() / 8);
        for (int y = 0; y < height; ++y) {
            uchar* dst = next.scanLine(y);
            qsizetype done = 0;
            if (y < keepH) {
                std::memcpy(dst, image_.constScanLine(y), size_t(keepBytes));
                done = keepBytes;
            }
            // White in every storage format (palette: the entry nearest white).
            if (next.format() == QImage::Format_Indexed8)
                std::memset(dst + done, nearestIndex(next.colorTable(), 255, 255, 255),
                            size_t(lineBytes - done));
            else
                std::memset(dst + done, 0xFF, size_t(lineBytes - done));
        }
    }
    releasePixels(std::exchange(image_, std::move(next)));
    width_ = width;
    height_ = height;
    changed();
}

Picture::~Picture() {
    releasePixels(std::move(image_));
}

bool Picture::sharesPixelsWith(const Picture& other) const {
    if (image_.isNull() || other.image_.isNull()) return false;
    // constBits() leaves the sharing as it is, where bits() would make a copy first and so spoil
    // the answer.
    return image_.constBits() == other.image_.constBits();
}
