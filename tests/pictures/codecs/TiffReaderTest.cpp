// The TIFF reader against files made by libtiff itself: strips and tiles,
// grey, RGB and palette pictures of each depth taken, every compression
// taken, both byte orders, alpha on white; the metadata handed on; the
// kinds not taken refused, naming what is not supported.
#include "TiffReader.h"

#include "ByteInput.h"
#include "CaseNames.h"
#include "EncodedFiles.h"
#include "Error.h"
#include "FileBytes.h"
#include "Picture.h"
#include "PictureRows.h"
#include "ReadTestSupport.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace {

using namespace encoded;

// Neither side is a multiple of 8 or 16, so rows of 1-bit and 4-bit samples end partway through a
// byte and tiles reach past the right and bottom edges.
constexpr int Width = 37, Height = 21;

// A smooth picture for JPEG, which is lossy.
std::uint16_t smoothAt(int x, int y, int s) {
    // The largest value, at x 36, y 20, s 2, is 20 + 72 + 60 + 80 = 232, so nothing wraps in 8
    // bits and no sharp edge adds to the JPEG loss.
    return std::uint16_t(20 + x * 2 + y * 3 + s * 40);
}

// Laid out as TIFF wants it: all n reds, then all greens, then all blues, 16 bits each.
// Multiplying by 257 repeats the byte, so the high byte is the 8-bit colour again: red of index 1
// is 997 % 256 = 229, stored as 58853, and 58853 >> 8 is 229.
std::vector<std::uint16_t> colormap(int bits) {
    const int n = 1 << bits;
    std::vector<std::uint16_t> map(std::size_t(3 * n));
    for (int i = 0; i < n; ++i) {
        map[std::size_t(i)] = std::uint16_t((i * 997) % 256 * 257);
        map[std::size_t(n + i)] = std::uint16_t((255 - (i * 31) % 256) * 257);
        map[std::size_t(2 * n + i)] = std::uint16_t((i * 7) % 256 * 257);
    }
    return map;
}

// A case that names no tolerance keeps 0 and must match exactly; the two JPEG cases set 12.
struct TiffCase : NamedCase<TiffCase> {
    TiffEncoding encoding;
    // Largest difference a channel may show from the colour encoded (JPEG).
    int tolerance = 0;
};

TiffEncoding rgb(std::uint16_t bits, std::uint16_t compression) {
    TiffEncoding e;
    e.bits = bits;
    e.compression = compression;
    return e;
}

TiffEncoding grey(std::uint16_t photometric, std::uint16_t bits, std::uint16_t compression) {
    TiffEncoding e;
    e.photometric = photometric;
    e.bits = bits;
    e.samples = 1;
    e.compression = compression;
    return e;
}

TiffEncoding palette(std::uint16_t bits, std::uint16_t compression) {
    TiffEncoding e = grey(PHOTOMETRIC_PALETTE, bits, compression);
    // The map's length follows the depth, 3 * 2^bits entries, so both must come from the same
    // bits.
    e.colormap = colormap(bits);
    return e;
}

TiffEncoding tiled(TiffEncoding e) {
    e.tiled = true;
    return e;
}

TiffEncoding bigEndian(TiffEncoding e) {
    e.byteOrder = "b";
    return e;
}

// Alpha becomes the last channel, after the colours: RGB goes from 3 samples to 4, grey from 1 to
// 2. It adds to the count already set, so it has to wrap a finished encoding.
TiffEncoding withAlpha(TiffEncoding e, std::uint16_t kind) {
    e.samples = std::uint16_t(e.samples + 1);
    e.extra = kind;
    return e;
}

class TiffKinds : public ::testing::TestWithParam<TiffCase> {};

// Builds the samples and, beside them, the 8-bit RGB each pixel should decode to, worked out here
// without the reader; then encodes, reads back and compares.
TEST_P(TiffKinds, DecodeToTheColoursEncoded) {
    const TiffEncoding& e = GetParam().encoding;
    const bool jpeg = e.compression == COMPRESSION_JPEG;
    const bool isPalette = e.photometric == PHOTOMETRIC_PALETTE;
    // Colour channels without alpha, which makes s[colours] the alpha sample when there is one.
    const int colours =
        e.photometric == PHOTOMETRIC_RGB || e.photometric == PHOTOMETRIC_YCBCR ? 3 : 1;
    const int max = (1 << e.bits) - 1;
    std::vector<std::uint16_t> samples;
    std::vector<int> expected;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            std::uint16_t s[4] = {};
            // Samples go in interleaved, pixel by pixel, at the file's own depth; s keeps this
            // pixel's for the expected colour.
            for (int c = 0; c < e.samples; ++c)
                samples.push_back(s[c] = jpeg ? smoothAt(x, y, c) : sampleAt(x, y, c, max));
            int v[3];
            // The sample is an index, looked up in each third of the map. In a 4-bit file index 5
            // has its green at 16 + 5 = 21, holding 100 * 257, which gives 100.
            if (isPalette) {
                const std::size_t n = std::size_t(1) << e.bits;
                for (int c = 0; c < 3; ++c)
                    v[c] = e.colormap[std::size_t(c) * n + s[0]] >> 8;
            } else {
                for (int c = 0; c < 3; ++c)
                    v[c] = to8Bits(s[colours == 3 ? c : 0], e.bits);
                // Here 0 means white, so the grey is turned round after scaling to 8 bits, and
                // before any alpha is applied.
                if (e.photometric == PHOTOMETRIC_MINISWHITE) v[0] = v[1] = v[2] = 255 - v[0];
            }
            if (e.extra) {
                const int a = to8Bits(s[colours], e.bits);
                // Associated colours count as already multiplied by alpha, so only the white
                // showing through is added; these samples ignore that rule, hence the limit:
                // colour 200 with alpha 100 makes 355, cut to 255. Unassociated ones are blended,
                // with 127 added to round to nearest: the same pair gives 233.
                for (int& c : v)
                    c = *e.extra == EXTRASAMPLE_ASSOCALPHA ? std::min(255, c + 255 - a)
                                                           : (c * a + 255 * (255 - a) + 127) / 255;
            }
            expected.insert(expected.end(), {v[0], v[1], v[2]});
        }
    const RowsRead read = readRows(encodeTiff(Width, Height, samples, e), readTiff);
    // A wrong size must end the test here, as the loop below reads pixels across the full width
    // and height.
    ASSERT_EQ(read.picture.width(), Width);
    ASSERT_EQ(read.picture.height(), Height);
    // The file's depth is reported, alpha included, not that of the decoded rows: 48 for 16-bit
    // RGB, 32 for RGBA, 1 for a two-colour palette.
    EXPECT_EQ(read.format.bitsPerPixel, e.bits * e.samples);
    int worst = 0;
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x) {
            const ColorValue got = read.picture.pixel(x, y);
            const int* want = &expected[std::size_t(y * Width + x) * 3];
            worst = std::max({worst, std::abs(redOf(got) - want[0]),
                              std::abs(greenOf(got) - want[1]), std::abs(blueOf(got) - want[2])});
        }
    EXPECT_LE(worst, GetParam().tolerance);
}

TiffEncoding ycbcrJpeg() {
    TiffEncoding e = rgb(8, COMPRESSION_JPEG);
    e.photometric = PHOTOMETRIC_YCBCR;
    // JPEG strips must hold whole blocks, 16 rows when colour is halved vertically. The 21 rows
    // make one full strip and a last one of 5.
    e.rowsPerStrip = 16;
    return e;
}

TiffEncoding rgbJpegTiles() {
    TiffEncoding e = tiled(rgb(8, COMPRESSION_JPEG));
    e.rowsPerStrip = 16;
    return e;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, TiffKinds,
    ::testing::Values(
        TiffCase{"Rgb8Strips", rgb(8, COMPRESSION_NONE)},
        TiffCase{"Rgb8Tiles", tiled(rgb(8, COMPRESSION_NONE))},
        TiffCase{"Rgb16Lzw", rgb(16, COMPRESSION_LZW)},
        TiffCase{"Rgb16TilesBigEndian", bigEndian(tiled(rgb(16, COMPRESSION_ADOBE_DEFLATE)))},
        TiffCase{"Rgb8PackBitsBigEndian", bigEndian(rgb(8, COMPRESSION_PACKBITS))},
        TiffCase{"RgbaUnassociatedDeflate",
                 withAlpha(rgb(8, COMPRESSION_DEFLATE), EXTRASAMPLE_UNASSALPHA)},
        TiffCase{"RgbaAssociatedTiles",
                 tiled(withAlpha(rgb(8, COMPRESSION_LZW), EXTRASAMPLE_ASSOCALPHA))},
        TiffCase{"BlackIsZero1", grey(PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_NONE)},
        TiffCase{"WhiteIsZero1PackBits", grey(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_PACKBITS)},
        TiffCase{"Grey1Tiles", tiled(grey(PHOTOMETRIC_MINISBLACK, 1, COMPRESSION_LZW))},
        TiffCase{"Grey4", grey(PHOTOMETRIC_MINISBLACK, 4, COMPRESSION_NONE)},
        TiffCase{"Grey8Lzw", grey(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_LZW)},
        TiffCase{"Grey16BigEndian", bigEndian(grey(PHOTOMETRIC_MINISBLACK, 16, COMPRESSION_NONE))},
        TiffCase{"GreyAlpha8", withAlpha(grey(PHOTOMETRIC_MINISBLACK, 8, COMPRESSION_NONE),
                                         EXTRASAMPLE_UNASSALPHA)},
        TiffCase{"Palette1", palette(1, COMPRESSION_NONE)},
        TiffCase{"Palette4Lzw", palette(4, COMPRESSION_LZW)},
        TiffCase{"Palette8TilesDeflate", tiled(palette(8, COMPRESSION_ADOBE_DEFLATE))},
        TiffCase{"YCbCrJpeg", ycbcrJpeg(), 12}, TiffCase{"RgbJpegTiles", rgbJpegTiles(), 12}),
    caseName);

TEST(TiffReader, KindsNotTakenAreRefusedByName) {
    const auto file = [](TiffEncoding e) {
        // The count follows e.samples, so CMYK gets its fourth channel. The value hardly matters,
        // since these files are to be refused.
        std::vector<std::uint16_t> samples(std::size_t(Width * Height * e.samples), 1);
        return encodeTiff(Width, Height, samples, e);
    };
    TiffEncoding cmyk = rgb(8, COMPRESSION_NONE);
    cmyk.photometric = PHOTOMETRIC_SEPARATED;
    cmyk.samples = 4;
    TiffEncoding planes = rgb(8, COMPRESSION_NONE);
    planes.planar = PLANARCONFIG_SEPARATE;
    TiffEncoding floats = rgb(32, COMPRESSION_NONE);
    floats.sampleFormat = SAMPLEFORMAT_IEEEFP;
    // YCbCr itself is taken when compressed as JPEG, as ycbcrJpeg shows; only the missing
    // compression makes this one refused.
    TiffEncoding ycbcr = rgb(8, COMPRESSION_NONE);
    ycbcr.photometric = PHOTOMETRIC_YCBCR;
    struct Case {
        const char* name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        {"Cmyk", file(cmyk), QStringLiteral("TIFF colour space separated (CMYK) is not supported")},
        {"Group4", file(grey(PHOTOMETRIC_MINISWHITE, 1, COMPRESSION_CCITTFAX4)),
         QStringLiteral("TIFF compression CCITT Group 4 is not supported")},
        {"SeparatePlanes", file(planes),
         QStringLiteral("TIFF layout of separate colour planes is not supported")},
        {"Floats", file(floats),
         QStringLiteral("TIFF sample format floating point is not supported")},
        {"Rgb4", file(rgb(4, COMPRESSION_NONE)),
         QStringLiteral("TIFF RGB of 4 bits per sample is not supported")},
        {"YCbCrUncompressed", file(ycbcr),
         QStringLiteral("TIFF colour space YCbCr without JPEG compression is not supported")},
    };
    for (const Case& c : cases) {
        // An empty file would be refused too, but over its header; this check tells an encoder
        // that produced nothing from a reader with the wrong message.
        ASSERT_FALSE(c.bytes.isEmpty()) << c.name;
        EXPECT_EQ(readFailure(c.bytes, readTiff), c.message) << c.name;
    }
}

// The value of the first entry of tag in a little-endian file's first
// directory, rewritten as a LONG.
QByteArray withLong(QByteArray tiff, std::uint16_t tag, std::uint32_t value) {
    // Bytes 4 to 7 of the header give the directory's offset. There a 2-byte count is followed by
    // 12-byte entries: tag at 0, type at 2, count at 4, value at 8.
    const qsizetype ifd = qsizetype(little32(tiff, 4));
    for (int i = 0; i < little16(tiff, ifd); ++i) {
        const qsizetype at = ifd + 2 + 12 * i;
        if (little16(tiff, at) != tag) continue;
        // Type 4 is LONG, low byte first. The entry's count is left alone, so the tag must hold a
        // single value; a tag that is not found leaves the file unchanged.
        tiff[at + 2] = 4;
        tiff[at + 3] = 0;
        putLittle32(tiff, at + 8, value);
    }
    return tiff;
}

TEST(TiffReader, DamagedAndHostileFilesAreRefused) {
    const std::vector<std::uint16_t> samples(std::size_t(Width * Height * 3), 7);
    const QByteArray good = encodeTiff(Width, Height, samples, rgb(8, COMPRESSION_LZW));
    // Only the claimed size grows, to 60000 x 60000 x 3 bytes, about 10.8 GB, while the strips
    // remain those of the small picture.
    const QByteArray huge =
        withLong(withLong(good, TIFFTAG_IMAGEWIDTH, 60000), TIFFTAG_IMAGELENGTH, 60000);
    EXPECT_EQ(readFailure(QByteArray(), readTiff),
              QStringLiteral("TIFF error: Cannot read TIFF header"));
    // A header alone: its directory offset is 8, just where the file ends. The length is given
    // because the bytes contain zeros.
    EXPECT_TRUE(readFailure(QByteArray("II*\0\x08\0\0\0", 8), readTiff)
                    .startsWith(QStringLiteral("TIFF error: ")));
    EXPECT_EQ(readFailure(huge, readTiff), QStringLiteral("Out of memory"));
    // A file cut in its pixels: libtiff's own message about the strip.
    EXPECT_TRUE(readFailure(good.left(200), readTiff).startsWith(QStringLiteral("TIFF error: ")))
        << readFailure(good.left(200), readTiff).toStdString();
}

TEST(TiffReader, HandsOnItsProfileAndResolution) {
    TiffEncoding e = rgb(8, COMPRESSION_NONE);
    e.icc = iccProfile('T');
    e.resolution = 300;
    const std::vector<std::uint16_t> samples(std::size_t(Width * Height * 3), 7);
    const RowsRead read = readRows(encodeTiff(Width, Height, samples, e), readTiff);
    // Metadata may be null, so this has to stop the test before the reference below is taken.
    ASSERT_NE(read.format.metadata, nullptr);
    const PictureMetadata& m = *read.format.metadata;
    EXPECT_EQ(bytesOf(m.icc), e.icc);
    EXPECT_EQ(m.unit, PictureMetadata::Unit::Inch);
    // One resolution was set in the encoding, and both directions must report it.
    EXPECT_EQ(m.xResolution, 300);
    EXPECT_EQ(m.yResolution, 300);
}

} // namespace
