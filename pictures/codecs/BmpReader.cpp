// The Windows bitmap reader. Every header field is read in explicit
// little-endian order and checked, and every size is computed in 64 bits
// (saturating) before a byte of pixel memory is asked for.
#include "BmpReader.h"

#include "BmpHeaders.h"
#include "ByteSource.h"
#include "Error.h"
#include "Picture.h"

#include <QImage>
#include <QList>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

using namespace bmp_headers;

// The most pixels one byte of a run-length stream can account for: a 2-byte
// run paints at most 255 of them.
constexpr std::uint64_t RunLengthPixelsPerByte = 128;

std::uint64_t storageBytes(int width, int height, QImage::Format format) {
    const int depth = format == QImage::Format_Indexed8 ? 8
                      : format == QImage::Format_RGB888 ? 24
                                                        : 32;
    return saturatingProduct(paddedRowBytes(std::uint64_t(width), std::uint64_t(depth)),
                             std::uint64_t(height));
}

QImage allocate(int width, int height, QImage::Format format) {
    return Picture::allocateStorage(width, height, format);
}

// One colour channel described by a bit mask, expanded to 0..255.
class Channel {
public:
    explicit Channel(std::uint32_t mask)
        : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask >> shift_),
          bits_(std::popcount(max_)), contiguous_(max_ != 0 && (max_ & (max_ + 1)) == 0) {}

    int expand(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask_) >> shift_;
        if (max_ == 0) return 0; // a channel the masks leave out stays dark
        if (contiguous_) {
            if (bits_ >= 8) return int(v >> (bits_ - 8));
            // Repeat the bits downwards (5 bits abcde -> abcdeabc), the same
            // expansion a 16-bit Picture uses, so a colour read back and
            // written again stays as it was.
            int out = 0;
            for (int filled = 0; filled < 8; filled += bits_)
                out |= int((v << (8 - bits_)) >> filled);
            return out & 0xFF;
        }
        // Bits with gaps between them: scale the value as read. max_ is not
        // 0 here, so the division is safe.
        return int((std::uint64_t(v) * 255 + max_ / 2) / max_);
    }

private:
    std::uint32_t mask_;
    int shift_;
    std::uint32_t max_;
    int bits_;
    bool contiguous_;
};

// The colour table, padded with black to 2^bits entries: indices a file's
// own table does not cover show black, as on the system that made them.
QList<QRgb> readPalette(ByteSource& in, const BmpHeader& h) {
    const std::uint32_t full = 1u << h.bitsPerPixel;
    const std::uint32_t count =
        h.core || h.colorsUsed == 0 || h.colorsUsed > full ? full : h.colorsUsed;
    const std::size_t entryBytes = h.core ? 3 : 4;
    if (in.remaining() < count * entryBytes) throw Error::streamRead();
    QList<QRgb> palette;
    palette.reserve(full);
    const std::uint8_t* p = in.current();
    for (std::uint32_t i = 0; i < count; ++i, p += entryBytes)
        palette.append(qRgb(p[2], p[1], p[0]));
    in.skip(count * entryBytes);
    while (palette.size() < qsizetype(full))
        palette.append(qRgb(0, 0, 0));
    return palette;
}

// ---- uncompressed rows -----------------------------------------------------

void expand1(const std::uint8_t* src, uchar* dst, int width) {
    for (int x = 0; x < width; ++x)
        dst[x] = uchar((src[x >> 3] >> (7 - (x & 7))) & 1);
}

void expand4(const std::uint8_t* src, uchar* dst, int width) {
    for (int x = 0; x < width; ++x)
        dst[x] = uchar((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
}

void copy8(const std::uint8_t* src, uchar* dst, int width) {
    std::memcpy(dst, src, std::size_t(width));
}

// B, G, R in the file; R, G, B in the picture.
void swap24Plain(const std::uint8_t* src, uchar* dst, int width) {
    for (int x = 0; x < width; ++x, src += 3, dst += 3) {
        const std::uint8_t b = src[0], g = src[1], r = src[2];
        dst[0] = r;
        dst[1] = g;
        dst[2] = b;
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Five pixels per shuffle: as fast as copying the row, three times the plain
// loop. Each step reads and writes 16 bytes of which it keeps 15, so it
// stops a pixel early, where the 16th byte may lie past the row.
__attribute__((target("ssse3"))) void swap24Shuffled(const std::uint8_t* src, uchar* dst,
                                                     int width) {
    const __m128i order = _mm_setr_epi8(2, 1, 0, 5, 4, 3, 8, 7, 6, 11, 10, 9, 14, 13, 12, 15);
    int x = 0;
    for (; x + 6 <= width; x += 5, src += 15, dst += 15) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_shuffle_epi8(v, order));
    }
    swap24Plain(src, dst, width - x);
}

void swap24(const std::uint8_t* src, uchar* dst, int width) {
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    shuffle ? swap24Shuffled(src, dst, width) : swap24Plain(src, dst, width);
}
#else
void swap24(const std::uint8_t* src, uchar* dst, int width) {
    swap24Plain(src, dst, width);
}
#endif

void copy32(const std::uint8_t* src, uchar* dst, int width) {
    // B, G, R, X in the file is 0xXXRRGGBB little-endian, QRgb's own layout;
    // only the fourth byte must become opaque.
    auto* out = reinterpret_cast<QRgb*>(dst);
    for (int x = 0; x < width; ++x, src += 4) {
        std::uint32_t v;
        std::memcpy(&v, src, 4);
        out[x] = v | 0xFF000000u;
    }
}

class MaskedRows {
public:
    explicit MaskedRows(const BmpHeader& h)
        : red_(h.masks[0]), green_(h.masks[1]), blue_(h.masks[2]) {
        if (h.bitsPerPixel == 16) {
            table16_.resize(65536);
            for (std::uint32_t v = 0; v < 65536; ++v)
                table16_[v] = qRgb(red_.expand(v), green_.expand(v), blue_.expand(v));
        }
    }

    void row16(const std::uint8_t* src, uchar* dst, int width) const {
        auto* out = reinterpret_cast<QRgb*>(dst);
        for (int x = 0; x < width; ++x, src += 2)
            out[x] = table16_[src[0] | src[1] << 8];
    }

    void row32(const std::uint8_t* src, uchar* dst, int width) const {
        auto* out = reinterpret_cast<QRgb*>(dst);
        for (int x = 0; x < width; ++x, src += 4) {
            const std::uint32_t v = std::uint32_t(src[0]) | std::uint32_t(src[1]) << 8 |
                                    std::uint32_t(src[2]) << 16 | std::uint32_t(src[3]) << 24;
            out[x] = qRgb(red_.expand(v), green_.expand(v), blue_.expand(v));
        }
    }

private:
    Channel red_, green_, blue_;
    std::vector<QRgb> table16_;
};

Picture readUncompressed(const std::uint8_t* file, std::uint64_t fileSize, std::uint64_t pixelStart,
                         const BmpHeader& h, const QList<QRgb>& palette) {
    const int width = h.width, height = h.height, bits = h.bitsPerPixel;
    const std::uint64_t fileStride = paddedRowBytes(std::uint64_t(width), std::uint64_t(bits));
    const std::uint64_t announced = saturatingProduct(fileStride, std::uint64_t(height));
    const std::uint64_t present = std::min(announced, fileSize - pixelStart);
    const QImage::Format format = Picture::storageFormatFor(bits);
    if (storageBytes(width, height, format) > bmpUnbackedPictureBytes &&
        announced - present > present)
        throw Error::outOfMemory();

    QImage image = allocate(width, height, format);
    if (format == QImage::Format_Indexed8) image.setColorTable(palette);

    const bool standard32 =
        bits == 32 && h.masks == std::array<std::uint32_t, 3>{0x00FF0000, 0x0000FF00, 0x000000FF};
    std::optional<MaskedRows> masked;
    if (bits == 16 || (bits == 32 && !standard32)) masked.emplace(h);
    auto convert = [&](const std::uint8_t* src, uchar* dst) {
        switch (bits) {
        case 1:
            return expand1(src, dst, width);
        case 4:
            return expand4(src, dst, width);
        case 8:
            return copy8(src, dst, width);
        case 16:
            return masked->row16(src, dst, width);
        case 24:
            return swap24(src, dst, width);
        default:
            return standard32 ? copy32(src, dst, width) : masked->row32(src, dst, width);
        }
    };

    // Rows the file does not hold are read as zero bytes; the row it ends
    // in is completed with zeros. Only the rows the file holds are
    // converted one by one: a short file claiming millions of rows would
    // otherwise cost a conversion per row it does not have.
    const std::uint64_t rowBytes = (std::uint64_t(width) * std::uint64_t(bits) + 7) / 8;
    std::vector<std::uint8_t> partial;
    int held = 0; // rows with at least one byte in the file, from the first
    for (; held < height; ++held) {
        const std::uint64_t offset = std::uint64_t(held) * fileStride; // < announced
        if (offset >= present) break;
        const std::uint8_t* src = file + pixelStart + offset;
        if (present - offset < rowBytes) {
            partial.assign(std::size_t(rowBytes), 0);
            std::memcpy(partial.data(), src, std::size_t(present - offset));
            src = partial.data();
        }
        convert(src, image.scanLine(h.topDown ? held : height - 1 - held));
    }
    if (held < height) {
        // The missing rows lie next to each other in the picture's memory:
        // at its end for a top-down file, at its start for a bottom-up one.
        // Convert one zero row there and double it up to fill the rest.
        const std::vector<std::uint8_t> zeros(std::size_t(rowBytes), 0);
        const int first = h.topDown ? held : 0;
        const std::size_t stride = std::size_t(image.bytesPerLine());
        const std::size_t total = std::size_t(height - held) * stride;
        uchar* block = image.scanLine(first);
        convert(zeros.data(), block);
        for (std::size_t filled = stride; filled < total; filled *= 2)
            std::memcpy(block + filled, block, std::min(filled, total - filled));
    }
    return Picture(std::move(image), bits);
}

// ---- run-length rows -------------------------------------------------------

Picture readRunLength(const std::uint8_t* file, std::uint64_t fileSize, std::uint64_t pixelStart,
                      const BmpHeader& h, const QList<QRgb>& palette) {
    const int width = h.width, height = h.height;
    const std::uint64_t streamBytes = fileSize - pixelStart;
    const std::uint64_t pixels = saturatingProduct(std::uint64_t(width), std::uint64_t(height));
    if (storageBytes(width, height, QImage::Format_RGB888) > bmpUnbackedPictureBytes &&
        pixels > saturatingProduct(streamBytes, RunLengthPixelsPerByte))
        throw Error::outOfMemory();

    QImage image = allocate(width, height, QImage::Format_RGB888);
    std::memset(image.bits(), 0,
                std::size_t(image.sizeInBytes())); // black where nothing is painted

    std::array<std::array<uchar, 3>, 256> colors{}; // indices past the table: black
    for (qsizetype i = 0; i < palette.size() && i < 256; ++i)
        colors[std::size_t(i)] = {uchar(qRed(palette[i])), uchar(qGreen(palette[i])),
                                  uchar(qBlue(palette[i]))};

    const bool rle4 = h.compression == BiRle4;
    const std::uint8_t* p = file + pixelStart;
    const std::uint8_t* const end = file + fileSize;
    std::int64_t x = 0;   // may run past the row; such pixels are dropped
    std::int64_t row = 0; // counted from the bottom row up
    uchar* line = image.scanLine(height - 1);
    auto put = [&](std::uint8_t index) {
        if (x < width) std::memcpy(line + 3 * x, colors[index].data(), 3);
        ++x;
    };
    auto nextRows = [&](std::int64_t rows) {
        row += rows;
        if (row < height) line = image.scanLine(int(height - 1 - row));
    };

    while (end - p >= 2 && row < height) {
        const std::uint8_t count = p[0], value = p[1];
        p += 2;
        if (count > 0) {
            const std::int64_t n =
                std::min<std::int64_t>(count, std::max<std::int64_t>(0, width - x));
            for (std::int64_t k = 0; k < n; ++k)
                put(rle4 ? ((k & 1) ? value & 0x0F : value >> 4) : value);
            x += count - n;
            continue;
        }
        if (value == 0) { // end of line
            x = 0;
            nextRows(1);
        } else if (value == 1) { // end of bitmap
            break;
        } else if (value == 2) { // delta: right, then up
            if (end - p < 2) break;
            x = std::min<std::int64_t>(x + p[0], width);
            nextRows(p[1]);
            p += 2;
        } else { // absolute: `value` pixels follow, padded to 16 bits
            const std::size_t bytes = rle4 ? (value + 1u) / 2 : value;
            const std::size_t available = std::min<std::size_t>(bytes, std::size_t(end - p));
            const std::size_t pixelsThere =
                rle4 ? std::min<std::size_t>(value, 2 * available) : available;
            for (std::size_t k = 0; k < pixelsThere; ++k)
                put(rle4 ? ((k & 1) ? p[k / 2] & 0x0F : p[k / 2] >> 4) : p[k]);
            x = std::min<std::int64_t>(x, width);
            if (available < bytes) break;
            p += std::min<std::size_t>(bytes + (bytes & 1), std::size_t(end - p));
        }
    }
    return Picture(std::move(image), 24);
}

} // namespace

Picture readBmp(ByteSource& in) {
    const std::size_t start = in.position();
    const std::uint64_t fileSize = in.remaining();
    if (fileSize == 0) return Picture();
    const std::uint8_t* file = in.current();
    // Checked on what is there before anything is read, so that any short
    // text file is "not valid" rather than a read error.
    if (file[0] != 'B' || (fileSize > 1 && file[1] != 'M')) throw notValid();

    try {
        const BmpHeader h = readHeaders(in);
        const QList<QRgb> palette = h.bitsPerPixel <= 8 ? readPalette(in, h) : QList<QRgb>();

        // The pixels start where the file header says, unless that points
        // back into what we just read; past the end there are none.
        const std::uint64_t afterTable = in.position() - start;
        const std::uint64_t pixelStart = h.pixelOffset >= afterTable
                                             ? std::min<std::uint64_t>(h.pixelOffset, fileSize)
                                             : afterTable;
        in.seek(start + fileSize);

        if (h.compression == BiRle8 || h.compression == BiRle4)
            return readRunLength(file, fileSize, pixelStart, h, palette);
        return readUncompressed(file, fileSize, pixelStart, h, palette);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}
