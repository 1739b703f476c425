// The WebP reader against files made by libwebp's own encoders: lossless
// pixels exactly, alpha composited on white, lossy as libwebp itself
// decodes it, the first frame of an animation; the EXIF, ICC and XMP
// chunks handed on; damaged, cut and hostile files refused with the reader's
// messages.
#include "WebpReader.h"

#include "ByteOrder.h"
#include "CaseNames.h"
#include "EncodedFiles.h"
#include "Error.h"
#include "ReadTestSupport.h"
#include "WebpFiles.h"

#include <gtest/gtest.h>

namespace {

using namespace encoded;

constexpr int Width = 29, Height = 23;

// RGBA pixels whose channels differ from pixel to pixel; alpha as given.
std::vector<std::uint8_t> rgbaPixels(int width, int height, int (*alpha)(int x, int y)) {
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            rgba.insert(rgba.end(),
                        {std::uint8_t(sampleAt(x, y, 0, 255)), std::uint8_t(sampleAt(x, y, 1, 255)),
                         std::uint8_t(sampleAt(x, y, 2, 255)), std::uint8_t(alpha(x, y))});
    return rgba;
}

int opaque(int, int) {
    return 255;
}
int fading(int x, int y) {
    return (x * 9 + y * 5) % 256;
}

int onWhite(int c, int a) {
    return (c * a + 255 * (255 - a) + 127) / 255;
}

// What the rows must hold: the RGBA pixels over white.
PixelGrid overWhite(const std::vector<std::uint8_t>& rgba) {
    PixelGrid grid;
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        const int a = rgba[i + 3];
        grid.push_back(
            colorValue(onWhite(rgba[i], a), onWhite(rgba[i + 1], a), onWhite(rgba[i + 2], a)));
    }
    return grid;
}

struct WebpCase : NamedCase<WebpCase> {
    bool lossless;
    int (*alpha)(int, int);
    int bits;
};

class WebpKinds : public ::testing::TestWithParam<WebpCase> {};

// Each kind gives what libwebp's own decode of the file gives, over white:
// for a lossless file, the very pixels encoded.
TEST_P(WebpKinds, DecodeAsLibwebpDoesOverWhite) {
    const WebpCase& c = GetParam();
    const std::vector<std::uint8_t> rgba = rgbaPixels(Width, Height, c.alpha);
    const QByteArray file = encodeWebp(Width, Height, rgba, c.lossless);
    int w = 0, h = 0;
    const std::vector<std::uint8_t> decoded = decodeWebpRgba(file, &w, &h);
    ASSERT_EQ(w, Width);
    // Over white, a lossless file's pixels are those encoded (libwebp may
    // drop the colour of a pixel without any cover).
    if (c.lossless) {
        ASSERT_EQ(overWhite(decoded), overWhite(rgba));
    }
    const RowsRead read = readRows(file, readWebp);
    EXPECT_EQ(read.format.width, Width);
    EXPECT_EQ(read.format.height, Height);
    EXPECT_EQ(read.format.bitsPerPixel, c.bits);
    EXPECT_EQ(read.format.metadata, nullptr);
    EXPECT_EQ(compareToGrid(read.picture, Width, overWhite(decoded)), "");
}

INSTANTIATE_TEST_SUITE_P(Kinds, WebpKinds,
                         ::testing::Values(WebpCase{"Lossless", true, opaque, 24},
                                           WebpCase{"LosslessWithAlpha", true, fading, 32},
                                           WebpCase{"Lossy", false, opaque, 24},
                                           WebpCase{"LossyWithAlpha", false, fading, 32}),
                         caseName);

// A picture taller than a band and larger than one helping of bytes to the
// decoder: rows come out as they are decoded, all of them, in order.
TEST(WebpReader, ALargePictureComesOutWhole) {
    const int width = 300, height = 260;
    std::vector<std::uint8_t> rgba = rgbaPixels(width, height, opaque);
    // Noise, so that the file is large.
    std::uint32_t state = 12345;
    for (std::size_t i = 0; i < rgba.size(); ++i)
        if (i % 4 != 3) rgba[i] = std::uint8_t((state = state * 1103515245u + 12345u) >> 24);
    const QByteArray file = encodeWebp(width, height, rgba, true);
    ASSERT_GT(file.size(), 1 << 16);
    EXPECT_EQ(compareToGrid(readRows(file, readWebp).picture, width, overWhite(rgba)), "");
}

TEST(WebpReader, AnAnimationGivesItsFirstFrame) {
    const std::vector<std::uint8_t> first = rgbaPixels(Width, Height, fading);
    std::vector<std::uint8_t> second(first.size(), 0);
    for (std::size_t i = 3; i < second.size(); i += 4)
        second[i] = 255;
    const QByteArray file = animatedWebp(Width, Height, {first, second});
    const RowsRead read = readRows(file, readWebp);
    EXPECT_EQ(read.format.bitsPerPixel, 32);
    EXPECT_EQ(compareToGrid(read.picture, Width, overWhite(first)), "");
}

TEST(WebpReader, HandsOnTheExifBlockAndTheIccProfile) {
    const QByteArray plain = encodeWebp(Width, Height, rgbaPixels(Width, Height, opaque), true);
    const QByteArray exif = exifBlock(6);
    const QByteArray icc = iccProfile();
    const QByteArray xmp("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>");
    struct Case {
        const char* name;
        std::map<std::string, QByteArray> chunks;
        QByteArray exif, icc, xmp;
    } cases[] = {
        {"all three", {{"EXIF", exif}, {"ICCP", icc}, {"XMP ", xmp}}, exif, icc, xmp},
        // As some writers keep it, with JPEG's lead.
        {"exif with its lead", {{"EXIF", QByteArray("Exif\0\0", 6) + exif}}, exif, {}, {}},
        {"a profile alone", {{"ICCP", icc}}, {}, icc, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RowsRead read = readRows(withWebpChunks(plain, c.chunks), readWebp);
        ASSERT_NE(read.format.metadata, nullptr);
        EXPECT_EQ(bytesOf(read.format.metadata->exif), c.exif);
        EXPECT_EQ(bytesOf(read.format.metadata->icc), c.icc);
        EXPECT_EQ(QByteArray::fromStdString(read.format.metadata->xmp), c.xmp);
        EXPECT_FALSE(read.format.metadata->hasResolution());
    }
}

// A lossless file's header with its picture's size rewritten: 14 bits each
// of width - 1 and height - 1 after the signature byte.
QByteArray withLosslessSize(QByteArray file, int width, int height) {
    const qsizetype at = file.indexOf("VP8L") + 8;
    const std::uint32_t bits =
        std::uint32_t(width - 1) | std::uint32_t(height - 1) << 14 |
        (loadLittle32(reinterpret_cast<const std::uint8_t*>(file.constData() + at + 1)) &
         0xF0000000u);
    for (int i = 0; i < 4; ++i)
        file[at + 1 + i] = char(bits >> (8 * i));
    return file;
}

TEST(WebpReader, DamagedCutAndHostileFilesGetTheirMessages) {
    const QByteArray lossless = encodeWebp(Width, Height, rgbaPixels(Width, Height, opaque), true);
    const QByteArray lossy = encodeWebp(Width, Height, rgbaPixels(Width, Height, opaque), false);
    QByteArray garbled = lossless;
    for (qsizetype i = 30; i < garbled.size(); i += 3)
        garbled[i] = char(~garbled[i]);
    const struct {
        const char* name;
        QByteArray file;
        QString message;
    } cases[] = {
        {"empty", {}, "WebP error: the file is not a WebP file"},
        {"another RIFF", QByteArray("RIFF\x20\0\0\0WAVEfmt ", 16),
         "WebP error: the file is not a WebP file"},
        {"lossless cut in its header", lossless.left(22), "Stream read error"},
        {"lossy cut in its header", lossy.left(25), "Stream read error"},
        {"garbled", garbled, "WebP error: the picture's data is damaged"},
        // 1 GiB of pixels claimed by a hundred bytes: refused before it is
        // taken.
        {"huge claim", withLosslessSize(lossless, 16383, 16383), "Out of memory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readFailure(c.file, readWebp), c.message);
    }
}

// A file cut inside its picture's data gives the rows it holds and white
// below them, and says so.
TEST(WebpReader, AFileCutInItsPixelsGivesWhatItHoldsAndWarns) {
    const int width = 64, height = 64;
    const std::vector<std::uint8_t> rgba = rgbaPixels(width, height, opaque);
    for (const bool lossless : {true, false}) {
        SCOPED_TRACE(lossless ? "lossless" : "lossy");
        const QByteArray file = encodeWebp(width, height, rgba, lossless);
        int w = 0, h = 0;
        const PixelGrid whole = overWhite(decodeWebpRgba(file, &w, &h));
        const RowsRead read = readRows(file.left(file.size() * 2 / 3), readWebp);
        EXPECT_EQ(read.warnings, std::vector<std::string>{"the file ends before the picture does"});
        ASSERT_EQ(read.picture.height(), height);
        // Some rows as the whole file has them, white at the bottom.
        int same = 0;
        while (same < height && read.picture.pixel(0, same) == whole[std::size_t(same * width)])
            ++same;
        EXPECT_GT(same, 0);
        EXPECT_LT(same, height);
        for (int x = 0; x < width; ++x)
            EXPECT_EQ(read.picture.pixel(x, height - 1), White) << x;
    }
}

} // namespace
