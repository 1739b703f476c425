// The Windows bitmap reader. Every header field is read in explicit
// little-endian order and checked, and every size is computed in 64 bits
// (saturating) before a byte of pixel memory is asked for.
#include "BmpReader.h"

#include "BmpHeaders.h"
#include "ByteInput.h"
#include "ByteOrder.h"
#include "ChannelOrder.h"
#include "Error.h"
#include "Memory.h"
#include "ReadMemory.h"
#include "Rows.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using namespace bmp_headers;

// The most pixels one byte of a run-length stream can account for: a 2-byte
// run paints at most 255 of them.
constexpr std::uint64_t RunLengthPixelsPerByte = 128;

// One colour channel described by a bit mask, expanded to 0..255.
class Channel {
public:
    explicit Channel(std::uint32_t mask)
        : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask >> shift_),
          bits_(std::popcount(max_)), contiguous_(max_ != 0 && (max_ & (max_ + 1)) == 0) {}

    std::uint8_t expand(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask_) >> shift_;
        if (max_ == 0) return 0; // a channel the masks leave out stays dark
        if (contiguous_) {
            if (bits_ >= 8) return std::uint8_t(v >> (bits_ - 8));
            // Repeat the bits downwards (5 bits abcde -> abcdeabc), the same
            // expansion a 16-bit picture uses, so a colour read back and
            // written again stays as it was.
            int out = 0;
            for (int filled = 0; filled < 8; filled += bits_)
                out |= int((v << (8 - bits_)) >> filled);
            return std::uint8_t(out & 0xFF);
        }
        // Bits with gaps between them: scale the value as read. max_ is not
        // 0 here, so the division is safe.
        return std::uint8_t((std::uint64_t(v) * 255 + max_ / 2) / max_);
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
// The table holds the colours the header counts (all 2^bits for a core
// header or a count of 0, never more), and only those that lie before the
// pixels where the file says the pixels start: writers that leave out
// colours no pixel uses write a shorter table and say so only there.
std::vector<PaletteColor> readPalette(InputCursor& in, const BmpHeader& h) {
    const std::uint32_t full = 1u << h.bitsPerPixel;
    std::uint32_t count = h.core || h.colorsUsed == 0 || h.colorsUsed > full ? full : h.colorsUsed;
    const std::size_t entryBytes = h.core ? 3 : 4;
    // A pixel offset inside the headers says nothing of the table.
    if (h.pixelOffset >= in.position())
        count = std::uint32_t(
            std::min<std::uint64_t>(count, (h.pixelOffset - in.position()) / entryBytes));
    std::vector<std::uint8_t> table(count * entryBytes);
    in.read(table.data(), table.size());
    std::vector<PaletteColor> palette(full);
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = table.data() + i * entryBytes;
        palette[i] = {p[2], p[1], p[0]};
    }
    return palette;
}

// ---- uncompressed rows -----------------------------------------------------

// One row of the file into one row of the sink's layout.
class RowConversion {
public:
    RowConversion(const BmpHeader& h) : bits_(h.bitsPerPixel), width_(h.width) {
        if (bits_ == 16 || bits_ == 32) {
            const Channel red(h.masks[0]), green(h.masks[1]), blue(h.masks[2]);
            standard32_ = bits_ == 32 && h.masks == std::array<std::uint32_t, 3>{
                                                        0x00FF0000, 0x0000FF00, 0x000000FF};
            if (bits_ == 16) {
                table16_.resize(65536);
                for (std::uint32_t v = 0; v < 65536; ++v)
                    table16_[v] = {red.expand(v), green.expand(v), blue.expand(v)};
            } else if (!standard32_) {
                channels_ = {red, green, blue};
            }
        }
    }

    void operator()(const std::uint8_t* src, std::uint8_t* dst) const { (*this)(src, dst, width_); }
    // The first width pixels of src, from a whole byte.
    void operator()(const std::uint8_t* src, std::uint8_t* dst, int width) const {
        switch (bits_) {
        case 1:
            for (int x = 0; x < width; ++x)
                dst[x] = std::uint8_t((src[x >> 3] >> (7 - (x & 7))) & 1);
            return;
        case 4:
            for (int x = 0; x < width; ++x)
                dst[x] = std::uint8_t((x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4);
            return;
        case 8:
            std::memcpy(dst, src, std::size_t(width));
            return;
        case 16:
            for (int x = 0; x < width; ++x, src += 2, dst += 3) {
                const PaletteColor& c = table16_[loadLittle16(src)];
                dst[0] = c.red;
                dst[1] = c.green;
                dst[2] = c.blue;
            }
            return;
        case 24:
            swapRedAndBlue(src, dst, std::size_t(width));
            return;
        default:
            for (int x = 0; x < width; ++x, src += 4, dst += 3) {
                if (standard32_) {
                    dst[0] = src[2];
                    dst[1] = src[1];
                    dst[2] = src[0];
                    continue;
                }
                const std::uint32_t v = loadLittle32(src);
                dst[0] = (*channels_)[0].expand(v);
                dst[1] = (*channels_)[1].expand(v);
                dst[2] = (*channels_)[2].expand(v);
            }
            return;
        }
    }

private:
    int bits_;
    int width_;
    bool standard32_ = false;
    std::vector<PaletteColor> table16_;
    std::optional<std::array<Channel, 3>> channels_;
};

void readUncompressed(ByteInput& input, std::uint64_t pixelStart, const BmpHeader& h,
                      RowFormat format, RowSink& sink) {
    const int width = h.width, height = h.height;
    const std::uint64_t fileStride =
        paddedRowBytes(std::uint64_t(width), std::uint64_t(h.bitsPerPixel));
    const std::uint64_t announced = multiplyBytes(fileStride, std::uint64_t(height));
    const std::uint64_t present = std::min(announced, input.size() - pixelStart);
    const std::uint64_t table = h.bitsPerPixel == 16 ? 65536 * sizeof(PaletteColor) : 0;
    // What is there backs twice its bytes.
    const std::uint64_t backing = multiplyBytes(present, 2);
    const RowConversion convert(h);
    // A row wider than a span goes on in spans where the sinks take them,
    // each read and converted on its own (a span starts on a whole byte of
    // the file's row, RowSpanPixels being a multiple of 8).
    if (width > RowSpanPixels && sink.takesSpans(format)) {
        const std::size_t spanFileBytes =
            std::size_t(paddedRowBytes(RowSpanPixels, std::uint64_t(h.bitsPerPixel)));
        const std::size_t spanBytes = std::size_t(RowSpanPixels) * format.bytesPerPixel();
        requireReadMemory(addBytes(table, spanFileBytes + spanBytes), sink, format,
                          announced <= backing, backing);
        std::vector<std::uint8_t> fileSpan(spanFileBytes), span(spanBytes);
        sink.start(format);
        for (int y = 0; y < height; ++y) {
            const std::uint64_t row = std::uint64_t(h.topDown ? y : height - 1 - y) * fileStride;
            for (int x = 0; x < width; x += RowSpanPixels) {
                const int count = std::min(RowSpanPixels, width - x);
                const std::uint64_t at = row + std::uint64_t(x) * h.bitsPerPixel / 8;
                const std::size_t bytes = (std::size_t(count) * h.bitsPerPixel + 7) / 8;
                const std::size_t got =
                    at >= present
                        ? 0
                        : input.readAt(pixelStart + at, fileSpan.data(),
                                       std::size_t(std::min<std::uint64_t>(bytes, present - at)));
                // Past the end of the file the rows read as zero bytes.
                std::memset(fileSpan.data() + got, 0, bytes - got);
                convert(fileSpan.data(), span.data(), count);
                sink.putSpan({y, x, count, width, format.bytesPerPixel(), span.data()});
            }
        }
        sink.finish();
        return;
    }
    // A band of the file's rows: in the file's order, so one read takes
    // them all; a bottom-up file's band is read from its last row up.
    const int bandRows =
        bandRowsFor(std::max<std::uint64_t>(fileStride, format.rowBytes()), height);
    // The conversion's table, a band in file and in row form, a zero row.
    const std::uint64_t fileBand = multiplyBytes(fileStride, std::uint64_t(bandRows));
    const std::uint64_t rowBand = multiplyBytes(format.rowBytes(), std::uint64_t(bandRows));
    const std::uint64_t own =
        addBytes(addBytes(table, format.rowBytes()), addBytes(fileBand, rowBand));
    requireBacked(fileBand, backing);
    requireBacked(rowBand, backing);
    requireReadMemory(own, sink, format, announced <= backing, backing);

    std::vector<std::uint8_t> fileRows(std::size_t(fileStride) * std::size_t(bandRows));
    RowBand rows(format.rowBytes(), bandRows);
    std::vector<std::uint8_t> zeroRow;
    sink.start(format);
    for (int y = 0; y < height; y += bandRows) {
        const int n = std::min(bandRows, height - y);
        // The band's rows in file order start at this row of the file.
        const std::uint64_t firstFileRow =
            h.topDown ? std::uint64_t(y) : std::uint64_t(height - y - n);
        const std::uint64_t offset = firstFileRow * fileStride;
        const std::size_t bytes = std::size_t(fileStride) * std::size_t(n);
        if (offset >= present) {
            // A band wholly past the end of the file: every row is the one
            // a row of zero bytes converts to, made once.
            if (zeroRow.empty()) {
                zeroRow.resize(format.rowBytes());
                std::memset(fileRows.data(), 0, std::size_t(fileStride));
                convert(fileRows.data(), zeroRow.data());
            }
            const std::uint8_t* zeros[RowsPerBand];
            std::fill_n(zeros, n, zeroRow.data());
            sink.putRows(y, n, zeros);
            continue;
        }
        const std::size_t got =
            input.readAt(pixelStart + offset, fileRows.data(),
                         std::size_t(std::min<std::uint64_t>(bytes, present - offset)));
        // Past the end of the file the rows read as zero bytes.
        std::memset(fileRows.data() + got, 0, bytes - got);
        for (int i = 0; i < n; ++i) {
            const int fileIndex = h.topDown ? i : n - 1 - i;
            convert(fileRows.data() + std::size_t(fileIndex) * std::size_t(fileStride),
                    rows.row(i));
        }
        sink.putRows(y, n, rows.rows());
    }
    sink.finish();
}

// ---- run-length rows -------------------------------------------------------

void readRunLength(ByteInput& input, std::uint64_t pixelStart, const BmpHeader& h,
                   const std::vector<PaletteColor>& palette, RowSink& sink) {
    const int width = h.width, height = h.height;
    const std::uint64_t streamBytes = input.size() - pixelStart;
    const std::uint64_t pixels = multiplyBytes(std::uint64_t(width), std::uint64_t(height));
    RowFormat format{width, height, 24, RowLayout::Rgb24, {}};
    // The stream and the whole picture, expanded before any row goes out:
    // the stream backs the pixels it can paint.
    const std::uint64_t backing =
        multiplyBytes(multiplyBytes(streamBytes, RunLengthPixelsPerByte), 3);
    const std::uint64_t expanded = multiplyBytes(pixels, 3);
    requireBacked(expanded, backing);
    requireReadMemory(addBytes(streamBytes, expanded), sink, format, expanded <= backing, backing);

    // The whole stream, and the whole picture: black where nothing is
    // painted.
    std::vector<std::uint8_t> stream(static_cast<std::size_t>(streamBytes));
    stream.resize(input.readAt(pixelStart, stream.data(), stream.size()));
    const std::size_t rowBytes = std::size_t(width) * 3;
    std::vector<std::uint8_t> picture(rowBytes * std::size_t(height), 0);

    std::array<PaletteColor, 256> colors{}; // indices past the table: black
    std::copy_n(palette.begin(), std::min<std::size_t>(palette.size(), 256), colors.begin());

    const bool rle4 = h.compression == BiRle4;
    const std::uint8_t* p = stream.data();
    const std::uint8_t* const end = p + stream.size();
    std::int64_t x = 0;   // may run past the row; such pixels are dropped
    std::int64_t row = 0; // counted from the bottom row up
    std::uint8_t* line = picture.data() + std::size_t(height - 1) * rowBytes;
    auto put = [&](std::uint8_t index) {
        if (x < width) {
            const PaletteColor& c = colors[index];
            std::uint8_t* out = line + 3 * x;
            out[0] = c.red;
            out[1] = c.green;
            out[2] = c.blue;
        }
        ++x;
    };
    auto nextRows = [&](std::int64_t rows) {
        row += rows;
        if (row < height) line = picture.data() + std::size_t(height - 1 - row) * rowBytes;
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
    stream = {};

    sink.start(format);
    const std::uint8_t* rows[RowsPerBand];
    for (int y = 0; y < height; y += RowsPerBand) {
        const int n = std::min(RowsPerBand, height - y);
        for (int i = 0; i < n; ++i)
            rows[i] = picture.data() + std::size_t(y + i) * rowBytes;
        sink.putRows(y, n, rows);
    }
    sink.finish();
}

} // namespace

void readBmp(ByteInput& input, RowSink& sink) {
    const std::uint64_t fileSize = input.size();
    if (fileSize == 0) {
        sink.start(RowFormat{});
        sink.finish();
        return;
    }
    // Checked on what is there before anything else is read, so that any
    // short text file is "not valid" rather than a read error.
    std::uint8_t signature[2] = {};
    const std::size_t got = input.readAt(0, signature, 2);
    if (got == 0 || signature[0] != 'B' || (got > 1 && signature[1] != 'M'))
        throw Error::bitmapNotValid();

    outOfMemoryAsError([&] {
        InputCursor in(input);
        const BmpHeader h = readHeaders(in);
        std::vector<PaletteColor> palette;
        if (h.bitsPerPixel <= 8) palette = readPalette(in, h);

        // The pixels start where the file header says, unless that points
        // back into what we just read; past the end there are none.
        const std::uint64_t afterTable = in.position();
        const std::uint64_t pixelStart = h.pixelOffset >= afterTable
                                             ? std::min<std::uint64_t>(h.pixelOffset, fileSize)
                                             : afterTable;

        if (h.compression == BiRle8 || h.compression == BiRle4) {
            readRunLength(input, pixelStart, h, palette, sink);
            return;
        }
        RowFormat format{h.width, h.height, h.bitsPerPixel, RowLayout::Rgb24, {}};
        if (h.bitsPerPixel <= 8) {
            format.layout = RowLayout::Indexed8;
            format.palette = std::move(palette);
        }
        readUncompressed(input, pixelStart, h, std::move(format), sink);
    });
}
