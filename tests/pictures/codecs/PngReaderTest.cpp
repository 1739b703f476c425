// The PNG reader against files made by libpng's own encoder: every colour
// type and depth, interlaced or not, transparency composited on white,
// 16-bit channels scaled to 8 bits; the metadata chunks handed on; damaged
// and hostile files refused with the reader's messages.
#include "PngReader.h"

#include "ByteInput.h"
#include "ByteSink.h"
#include "CaseNames.h"
#include "EncodedFiles.h"
#include "Error.h"
#include "FileBytes.h"
#include "Picture.h"
#include "PictureFiles.h"
#include "PictureRows.h"
#include "ReadTestSupport.h"

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using namespace encoded;

constexpr int Width = 13, Height = 9;

int onWhite(int c, int a) {
    return (c * a + 255 * (255 - a) + 127) / 255;
}

struct PngCase : NamedCase<PngCase> {
    PngEncoding encoding;
    int bits; // the format's bits per pixel
};

std::vector<png_color> palette16() {
    std::vector<png_color> p;
    for (int i = 0; i < 16; ++i)
        p.push_back({png_byte(i * 17), png_byte(255 - i * 13), png_byte((i * 91) % 256)});
    return p;
}

PngEncoding with(int colorType, int depth, bool interlaced = false) {
    PngEncoding e;
    e.colorType = colorType;
    e.bitDepth = depth;
    e.interlaced = interlaced;
    if (colorType == PNG_COLOR_TYPE_PALETTE) e.palette = palette16();
    return e;
}

class PngKinds : public ::testing::TestWithParam<PngCase> {};

// Each kind decodes to the colours libpng was given, worked out here from
// the samples: a grey level scaled to 8 bits, a palette entry, 16 bits
// scaled, alpha and tRNS on white.
TEST_P(PngKinds, DecodeToTheColoursEncoded) {
    const PngEncoding& e = GetParam().encoding;
    const int channels = pngChannels(e.colorType);
    const int max = e.colorType == PNG_COLOR_TYPE_PALETTE ? 15 : (1 << e.bitDepth) - 1;
    std::vector<std::uint16_t> samples;
    PixelGrid expected;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            std::uint16_t s[4];
            for (int c = 0; c < channels; ++c)
                samples.push_back(s[c] = sampleAt(x, y, c, max));
            int r, g, b, a = 255;
            if (e.colorType == PNG_COLOR_TYPE_PALETTE) {
                const png_color& p = e.palette[s[0]];
                r = p.red, g = p.green, b = p.blue;
                if (s[0] < e.paletteAlpha.size()) a = e.paletteAlpha[s[0]];
            } else if (channels <= 2) {
                r = g = b = to8Bits(s[0], e.bitDepth);
                if (channels == 2) a = to8Bits(s[1], e.bitDepth);
                if (e.transparent && s[0] == e.transparent->gray) a = 0;
            } else {
                r = to8Bits(s[0], e.bitDepth), g = to8Bits(s[1], e.bitDepth),
                b = to8Bits(s[2], e.bitDepth);
                if (channels == 4) a = to8Bits(s[3], e.bitDepth);
                if (e.transparent && s[0] == e.transparent->red && s[1] == e.transparent->green &&
                    s[2] == e.transparent->blue)
                    a = 0;
            }
            expected.push_back(colorValue(onWhite(r, a), onWhite(g, a), onWhite(b, a)));
        }
    const RowsRead read = readRows(encodePng(Width, Height, samples, e), readPng);
    EXPECT_EQ(compareToGrid(read.picture, Width, expected), "");
    EXPECT_EQ(read.format.bitsPerPixel, GetParam().bits);
    // Palette pictures and grey ones of up to 8 bits without transparency
    // come as indices, a byte a pixel.
    const bool indices = (e.colorType == PNG_COLOR_TYPE_PALETTE ||
                          (e.colorType == PNG_COLOR_TYPE_GRAY && e.bitDepth <= 8)) &&
                         !e.transparent && e.paletteAlpha.empty();
    EXPECT_EQ(read.format.layout, indices ? RowLayout::Indexed8 : RowLayout::Rgb24);
    EXPECT_EQ(read.format.metadata, nullptr);
}

PngCase transparentGrey() {
    PngEncoding e = with(PNG_COLOR_TYPE_GRAY, 4);
    e.transparent = png_color_16{0, 0, 0, 0, 7};
    return {"Grey4WithTransparentLevel", e, 4};
}

PngCase transparentRgb() {
    PngEncoding e = with(PNG_COLOR_TYPE_RGB, 8);
    e.transparent =
        png_color_16{0, sampleAt(0, 0, 0, 255), sampleAt(0, 0, 1, 255), sampleAt(0, 0, 2, 255), 0};
    return {"Rgb8WithTransparentColour", e, 24};
}

PngCase paletteAlpha() {
    PngEncoding e = with(PNG_COLOR_TYPE_PALETTE, 4);
    e.paletteAlpha = {0, 40, 128, 200, 255};
    return {"Palette4WithAlphas", e, 4};
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PngKinds,
    ::testing::Values(PngCase{"Grey1", with(PNG_COLOR_TYPE_GRAY, 1), 1},
                      PngCase{"Grey2", with(PNG_COLOR_TYPE_GRAY, 2), 2},
                      PngCase{"Grey8", with(PNG_COLOR_TYPE_GRAY, 8), 8},
                      PngCase{"Grey16", with(PNG_COLOR_TYPE_GRAY, 16), 16},
                      PngCase{"GreyAlpha8", with(PNG_COLOR_TYPE_GRAY_ALPHA, 8), 16},
                      PngCase{"GreyAlpha16", with(PNG_COLOR_TYPE_GRAY_ALPHA, 16), 32},
                      PngCase{"Rgb8", with(PNG_COLOR_TYPE_RGB, 8), 24},
                      PngCase{"Rgb16", with(PNG_COLOR_TYPE_RGB, 16), 48},
                      PngCase{"Rgba8", with(PNG_COLOR_TYPE_RGB_ALPHA, 8), 32},
                      PngCase{"Rgba16Interlaced", with(PNG_COLOR_TYPE_RGB_ALPHA, 16, true), 64},
                      PngCase{"Rgb8Interlaced", with(PNG_COLOR_TYPE_RGB, 8, true), 24},
                      PngCase{"Palette4", with(PNG_COLOR_TYPE_PALETTE, 4), 4},
                      PngCase{"Palette8Interlaced", with(PNG_COLOR_TYPE_PALETTE, 8, true), 8},
                      transparentGrey(), transparentRgb(), paletteAlpha()),
    caseName);

TEST(PngReader, HandsOnItsProfileExifAndResolution) {
    PngEncoding e;
    e.icc = iccProfile('P');
    e.exif = exifBlock(6);
    e.pixelsPerMetre = 11811;
    const std::vector<std::uint16_t> samples(std::size_t(Width * Height * 3), 90);
    const RowsRead read = readRows(encodePng(Width, Height, samples, e), readPng);
    ASSERT_NE(read.format.metadata, nullptr);
    const PictureMetadata& m = *read.format.metadata;
    EXPECT_EQ(bytesOf(m.icc), e.icc);
    EXPECT_EQ(bytesOf(m.exif), e.exif);
    EXPECT_EQ(m.unit, PictureMetadata::Unit::Metre);
    EXPECT_EQ(m.xResolution, 11811);
    EXPECT_EQ(m.yResolution, 11811);
}

// The IHDR of a file rewritten to another size, its CRC made again.
QByteArray withSize(QByteArray png, std::uint32_t width, std::uint32_t height) {
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = char(width >> (24 - 8 * i));
        png[20 + i] = char(height >> (24 - 8 * i));
    }
    const uLong crc = ::crc32(0, reinterpret_cast<const Bytef*>(png.constData() + 12), 17);
    for (int i = 0; i < 4; ++i)
        png[29 + i] = char(crc >> (24 - 8 * i));
    return png;
}

// A side of more than a million pixels, which libpng refuses unless told:
// the writer makes such a file, and the reader reads it back.
TEST(PngReader, ReadsASideOfMoreThanAMillionPixels) {
    const int height = 1'000'001;
    MemorySink file;
    const std::unique_ptr<RowSink> writer = makeWriter(FormatId::Png, file);
    writer->start(RowFormat{1, height, 24, RowLayout::Rgb24, {}});
    const std::uint8_t pixel[3] = {10, 200, 30};
    const std::vector<const std::uint8_t*> band(4096, pixel);
    for (int y = 0; y < height; y += 4096)
        writer->putRows(y, std::min(4096, height - y), band.data());
    writer->finish();
    const RowsRead read = readRows(file.bytes(), readPng);
    EXPECT_EQ(read.format.width, 1);
    ASSERT_EQ(read.format.height, height);
    EXPECT_EQ(read.picture.pixel(0, height - 1), colorValue(10, 200, 30));
}

TEST(PngReader, DamagedAndHostileFilesAreRefused) {
    const std::vector<std::uint16_t> samples(std::size_t(Width * Height * 3), 200);
    const QByteArray good = encodePng(Width, Height, samples, PngEncoding{});
    QByteArray badCrc = good;
    badCrc[30] = char(badCrc[30] ^ 1);
    QByteArray noIdat = good.left(33) + good.right(12);
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"Empty", QByteArray(), QStringLiteral("Stream read error")},
        {"NotPng", QByteArray("GIF89a and more bytes"),
         QStringLiteral("PNG error: Not a PNG file")},
        {"CutInTheHeader", good.left(20), QStringLiteral("Stream read error")},
        {"CutInThePixels", good.left(good.size() - 20), QStringLiteral("Stream read error")},
        {"HeaderCrc", badCrc, QStringLiteral("PNG error: IHDR: CRC error")},
        {"NoPixels", noIdat, QStringLiteral("PNG error: IEND: out of place")},
        // 60000 x 60000 on the word of a hundred bytes.
        {"ClaimFarBeyondItsBytes", withSize(good, 60000, 60000), QStringLiteral("Out of memory")},
        // Rows of 1.3 gigapixels, which libpng would take as it sets up its
        // transforms.
        {"RowsBeyondAnyMemory", withSize(good, 0x4F000000, 7), QStringLiteral("Out of memory")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(readFailure(c.bytes, readPng), c.message) << c.name;
}

// libpng takes an eXIf chunk a byte at a time; the file is still read in
// a few large pieces, and the block comes through whole.
TEST(PngReader, ReadsALargeChunkInFewReads) {
    PngEncoding e;
    e.exif = exifBlock() + QByteArray(256 * 1024, '\0');
    const std::vector<std::uint16_t> samples(std::size_t(Width * Height * 3), 90);
    const QByteArray png = encodePng(Width, Height, samples, e);
    CountingInput input(png);
    PictureSink sink;
    readPng(input, sink);
    EXPECT_EQ(sink.take().width(), Width);
    EXPECT_LT(input.reads, 64);
}

} // namespace
