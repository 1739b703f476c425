// Files built in memory for the reader and open tests: Windows bitmaps
// field by field, JPEG files through libjpeg's own encoder, and a plain
// libjpeg decode to hold our reader against.
#pragma once

#include "ByteInput.h"
#include "ColorValue.h"
#include "Picture.h"
#include "PictureBytes.h"
#include "Rows.h"
#include "Thrown.h"

#include <QByteArray>
#include <QString>
#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <jpeglib.h>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// ---- Windows bitmaps --------------------------------------------------------

struct BmpFields {
    std::uint32_t headerSize = 40; // 12 (OS/2 core), 40, 52, 56, 108 (V4), 124 (V5), ...
    std::int32_t width = 1;
    std::int32_t height = 1; // negative: top-down
    std::uint16_t planes = 1;
    std::uint16_t bitsPerPixel = 24;
    std::uint32_t compression = 0;
    std::uint32_t colorsUsed = 0;
    std::vector<ColorValue> palette;          // written B, G, R (and a 0 byte unless core)
    std::vector<std::uint32_t> masks;         // after a 40-byte header, inside a larger one
    QByteArray pixels;                        // the pixel array exactly as the file holds it
    std::optional<std::uint32_t> pixelOffset; // default: right after the palette
    QByteArray gap;                           // bytes between palette and pixels
};

QByteArray bmpFile(const BmpFields& fields);

// One row's bytes in file form, padded with zeros to a multiple of 4.
QByteArray bmpRow24(const std::vector<ColorValue>& colors);
QByteArray bmpRowIndices(int bits, const std::vector<int>& indices);
QByteArray bmpRow16(const std::vector<std::uint16_t>& values);
QByteArray bmpRow32(const std::vector<std::uint32_t>& values);
// Rows given top first, stored bottom first (or as given when topDown).
QByteArray bmpRows(const std::vector<QByteArray>& topFirst, bool topDown = false);

// ---- pictures ---------------------------------------------------------------

// Expected colours, top row first.
using PixelGrid = std::vector<ColorValue>;

// "" when every pixel of picture equals grid (width x height), else a
// description of the first difference.
std::string compareToGrid(const Picture& picture, int width, const PixelGrid& grid);

// ---- any reader -------------------------------------------------------------

// Memory read through, counting the reads asked for and the bytes they
// gave.
class CountingInput : public ByteInput {
public:
    explicit CountingInput(const QByteArray& bytes)
        : memory_(bytes.constData(), std::size_t(bytes.size())) {}
    std::uint64_t size() const override { return memory_.size(); }
    std::size_t readAt(std::uint64_t offset, void* out, std::size_t n) override {
        const std::size_t got = memory_.readAt(offset, out, n);
        ++reads;
        bytesRead += got;
        return got;
    }
    int reads = 0;
    std::uint64_t bytesRead = 0;

private:
    MemoryInput memory_;
};

// What a reader handed on: its rows as a 24-bit picture, the format it
// gave (a PNG's or TIFF's own bits, its metadata), and its warnings' texts
// in the order given.
struct RowsRead {
    Picture picture;
    RowFormat format;
    std::vector<std::string> warnings;
};

using RowReader = void (*)(ByteInput& input, RowSink& sink);

RowsRead readRows(const QByteArray& bytes, RowReader read);
// The reader's message; the test fails where this is called when the reader
// throws nothing.
QString readFailure(const QByteArray& bytes, RowReader read, CallSite where = {});

// Sample s of pixel (x, y), of 0..max: values that differ from channel to
// channel and pixel to pixel.
inline std::uint16_t sampleAt(int x, int y, int s, int max) {
    return std::uint16_t((x * 37 + y * 71 + s * 113 + x * y) % (max + 1));
}

// A sample of that many bits on 0..255, as the PNG and TIFF readers scale it.
inline int to8Bits(std::uint16_t v, int bits) {
    if (bits == 16) return (v * 255 + 32767) / 65535;
    return v * 255 / ((1 << bits) - 1);
}

// ---- JPEG -------------------------------------------------------------------

struct JpegEncoding {
    J_COLOR_SPACE input = JCS_RGB;     // JCS_RGB, JCS_GRAYSCALE or JCS_CMYK samples
    std::optional<J_COLOR_SPACE> file; // colour space in the file; default from input
    int quality = 95;
    bool progressive = false;
    bool arithmetic = false;
    int restartInterval = 0;  // in MCUs
    int lumaH = 2, lumaV = 2; // sampling of the first component (others 1 x 1)
    std::optional<bool> adobeMarker;
    // Metadata: an EXIF block (without "Exif\0\0"), an ICC profile, and the
    // JFIF density (unit 1 per inch, 2 per centimetre).
    QByteArray exif;
    QByteArray icc;
    int densityUnit = 0;
    int density = 0;
    // Further markers after those, each its code and contents.
    std::vector<std::pair<int, QByteArray>> markers;
};

// A JPEG file made by libjpeg's own encoder (not the program's writer).
// samples: width * height * components, rows top first.
QByteArray encodeJpeg(int width, int height, const std::vector<JSAMPLE>& samples,
                      const JpegEncoding& encoding);

// Samples of a smooth picture whose channels all differ, so swapped
// channels or flipped rows show even through compression.
std::vector<JSAMPLE> smoothSamples(int width, int height, int components);

// A plain libjpeg decode (accurate DCT, block smoothing, RGB out) into
// width * 3 bytes per row: what our reader must equal for colour files.
std::vector<JSAMPLE> bareDecodeRgb(const QByteArray& jpeg, int* width, int* height);
