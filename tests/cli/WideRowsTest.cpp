// Pictures one row tall and far wider than a span, as a panorama's strip
// comes: read from PNG, TIFF and bitmap files of grey levels, palettes and
// colours, they go through findedges in pieces, and the output is what the
// same pixels give in memory, byte for byte, into a bitmap (which takes the
// row in pieces) as into a PNG (which takes it whole).
#include "CliTestSupport.h"
#include "EdgePass.h"
#include "EncodedFiles.h"
#include "FileBytes.h"
#include "PngReader.h"
#include "ReadTestSupport.h"

using namespace cli_test;
using namespace encoded;
using test_pictures::Rgb;

namespace {

constexpr int Span = RowSpanPixels;

// What the row holds at x: near-white stretches, whose pixels the colour
// carried along the row decides, between a landscape's colours.
Rgb rowColourAt(int x) {
    if (x / 3000 % 3 == 1) return test_pictures::nearWhiteAt(x, 0);
    return test_pictures::photoLikeAt(x % 5000, 300, 5000, 700);
}

// A file of one row and the pixels it holds.
struct RowFile {
    const char* name;
    QByteArray bytes;
    Picture picture;
};

Picture rowOf(int width, const std::function<Rgb(int x)>& colourAt) {
    return test_pictures::makePicture(width, 1, 24, [&](int x, int) { return colourAt(x); });
}

// The row in every kind of file findedges reads it from in pieces.
std::vector<RowFile> rowFiles(int width) {
    std::vector<RowFile> files;
    std::vector<std::uint16_t> grey, grey4, indices, rgb;
    const auto greyAt = [](int x) { return rowColourAt(x)[1]; };
    // 16 colours, each index one of them.
    std::vector<png_color> palette;
    for (int i = 0; i < 16; ++i)
        palette.push_back({png_byte(16 * i), png_byte(255 - 9 * i), png_byte(i % 2 ? 250 : 40)});
    for (int x = 0; x < width; ++x) {
        grey.push_back(std::uint16_t(greyAt(x)));
        grey4.push_back(std::uint16_t(greyAt(x) / 17));
        indices.push_back(std::uint16_t(greyAt(x) % 16));
        for (const int c : rowColourAt(x))
            rgb.push_back(std::uint16_t(c));
    }
    const Picture greyRow = rowOf(width, [&](int x) {
        const int v = greyAt(x);
        return Rgb{v, v, v};
    });
    const Picture grey4Row = rowOf(width, [&](int x) {
        const int v = greyAt(x) / 17 * 17;
        return Rgb{v, v, v};
    });
    const Picture paletteRow = rowOf(width, [&](int x) {
        const png_color& p = palette[std::size_t(greyAt(x) % 16)];
        return Rgb{p.red, p.green, p.blue};
    });
    const Picture colourRow = rowOf(width, rowColourAt);

    PngEncoding greyPng;
    greyPng.colorType = PNG_COLOR_TYPE_GRAY;
    PngEncoding grey4Png = greyPng;
    grey4Png.bitDepth = 4;
    PngEncoding palettePng;
    palettePng.colorType = PNG_COLOR_TYPE_PALETTE;
    palettePng.bitDepth = 4;
    palettePng.palette = palette;
    TiffEncoding greyTiff;
    greyTiff.photometric = PHOTOMETRIC_MINISBLACK;
    greyTiff.samples = 1;
    greyTiff.compression = COMPRESSION_ADOBE_DEFLATE;
    TiffEncoding colourTiff;
    colourTiff.compression = COMPRESSION_LZW;

    files.push_back({"grey.png", encodePng(width, 1, grey, greyPng), greyRow});
    files.push_back({"grey4.png", encodePng(width, 1, grey4, grey4Png), grey4Row});
    files.push_back({"palette.png", encodePng(width, 1, indices, palettePng), paletteRow});
    files.push_back({"colour.png", encodePng(width, 1, rgb, PngEncoding{}), colourRow});
    files.push_back({"grey.tif", encodeTiff(width, 1, grey, greyTiff), greyRow});
    files.push_back({"colour.tif", encodeTiff(width, 1, rgb, colourTiff), colourRow});
    files.push_back({"colour.bmp", bmpBytesOf(colourRow), colourRow});
    // Four colours, index (x / 2) % 4.
    const Rgb four[] = {{0, 0, 0}, {255, 0, 0}, {0, 192, 0}, {255, 255, 255}};
    files.push_back({"indexed.bmp", indexedBmp(width, 1),
                     rowOf(width, [&](int x) { return four[x / 2 % 4]; })});
    return files;
}

class CliWideRows : public CliFiles {};

TEST_F(CliWideRows, GiveWhatTheirPixelsGiveInMemoryFromEveryFormat) {
    for (const int width : {Span - 1, Span + 1, 2 * Span + 5}) {
        for (const RowFile& row : rowFiles(width)) {
            ASSERT_FALSE(row.bytes.isEmpty()) << row.name;
            const QString in = file(QString::fromLatin1(row.name), row.bytes);
            for (const int depth : {0, 49, 255}) {
                SCOPED_TRACE(::testing::Message()
                             << row.name << ", " << width << " wide, depth " << depth);
                const QByteArray expected = bmpBytesOf(edgesOf(row.picture, depth));
                // On one thread no relay takes the rows whole: they go from
                // the reader to the writer in spans.
                for (const char* jobs : {"1", "4"}) {
                    SCOPED_TRACE(::testing::Message() << jobs << " jobs");
                    const QStringList options{QStringLiteral("--depth"), QString::number(depth),
                                              QStringLiteral("--jobs"), QString::fromLatin1(jobs)};
                    const QString bmp = path(QStringLiteral("out.bmp"));
                    const RunResult toBmp = runFindEdges(options + QStringList{in, bmp});
                    EXPECT_EQ(toBmp.exitCode, 0) << toBmp.err.toStdString();
                    EXPECT_TRUE(readAllBytes(bmp) == expected);

                    const QString png = path(QStringLiteral("out.png"));
                    const RunResult toPng = runFindEdges(options + QStringList{in, png});
                    EXPECT_EQ(toPng.exitCode, 0) << toPng.err.toStdString();
                    EXPECT_TRUE(bmpBytesOf(readRows(readAllBytes(png), readPng).picture) ==
                                expected);
                }
            }
        }
    }
}

TEST_F(CliWideRows, ATwentyMegapixelRowOfGreyIsWrittenRight) {
    // A valid grey PNG of 20,000,000 x 1 in some tens of kilobytes.
    const int width = 20'000'000;
    std::vector<int> round;
    for (int x = 0; x < 4000; ++x)
        round.push_back(test_pictures::photoLikeAt(x, 300, 4000, 700)[1]);
    const auto greyAt = [&](int x) { return round[std::size_t(x) % round.size()]; };
    // libpng writes no row over a million pixels: the chunks are made here.
    QByteArray scanline(1 + width, '\0');
    for (int x = 0; x < width; ++x)
        scanline[1 + x] = char(greyAt(x));
    QByteArray header;
    appendBig32(header, std::uint32_t(width)), appendBig32(header, 1);
    header.append(QByteArray::fromHex("0800000000")); // 8 bits, grey, no interlace
    const QString in = file(QStringLiteral("wide.png"), PngSignature + pngChunk("IHDR", header) +
                                                            pngChunk("IDAT", deflated(scanline)) +
                                                            pngChunk("IEND", {}));
    scanline = {};
    const QString out = path(QStringLiteral("wide.bmp"));
    const RunResult run = runFindEdges({in, out});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QByteArray());
    const Picture source = rowOf(width, [&](int x) {
        const int v = greyAt(x);
        return Rgb{v, v, v};
    });
    EXPECT_TRUE(readAllBytes(out) == bmpBytesOf(edgesOf(source, edges::DefaultDepth)));
}

} // namespace
