// The JPEG reader against files made by libjpeg's own encoder: colour files
// of every sampling and coding form equal a plain libjpeg decode byte for
// byte, grayscale and 8-bit-display files get a palette of at most 236
// colours, CMYK and YCCK come out as RGB, and failures carry the library's
// own message codes (named by their constants, never by number).
#include "JpegReader.h"

#include "CaseNames.h"
#include "Error.h"
#include "Picture.h"
#include "PictureBytes.h"
#include "ReadTestSupport.h"
#include "Thrown.h"

#include <QImage>
#include <cstring>
#include <gtest/gtest.h>
#include <jerror.h>
#include <random>

namespace {

Picture decode(const QByteArray& bytes, bool eightBitDisplay = false) {
    return jpegPictureOf(bytes, eightBitDisplay);
}

QString failureOf(const QByteArray& bytes, CallSite where = {}) {
    return thrownMessage([&] { decode(bytes); }, where);
}

QString jpegMessage(int code) {
    return QStringLiteral("JPEG error #%1").arg(code);
}

QByteArray colourFile(int width, int height, const JpegEncoding& encoding = {}) {
    return encodeJpeg(width, height, smoothSamples(width, height, 3), encoding);
}

// Every row of picture equals the plain decode's.
void expectEqualsBareDecode(const Picture& picture, const QByteArray& jpeg) {
    int width = 0, height = 0;
    const std::vector<JSAMPLE> bare = bareDecodeRgb(jpeg, &width, &height);
    ASSERT_EQ(picture.width(), width);
    ASSERT_EQ(picture.height(), height);
    for (int y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(picture.constRow(y), bare.data() + std::size_t(y) * width * 3,
                              std::size_t(width) * 3),
                  0)
            << "row " << y;
}

// Largest channel difference between picture and the RGB samples.
int largestDifference(const Picture& picture, const std::vector<JSAMPLE>& rgb) {
    int worst = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const ColorValue c = picture.pixel(x, y);
            const JSAMPLE* s = rgb.data() + (std::size_t(y) * picture.width() + x) * 3;
            worst = std::max({worst, std::abs(redOf(c) - s[0]), std::abs(greenOf(c) - s[1]),
                              std::abs(blueOf(c) - s[2])});
        }
    return worst;
}

struct ColourCase : NamedCase<ColourCase, std::string> {
    int width, height;
    JpegEncoding encoding;
};

JpegEncoding sampling(int h, int v) {
    JpegEncoding e;
    e.lumaH = h;
    e.lumaV = v;
    return e;
}

JpegEncoding progressive(bool arithmetic = false) {
    JpegEncoding e;
    e.progressive = true;
    e.arithmetic = arithmetic;
    return e;
}

std::vector<ColourCase> colourCases() {
    JpegEncoding arithmetic;
    arithmetic.arithmetic = true;
    JpegEncoding restarts;
    restarts.restartInterval = 1;
    JpegEncoding rgbFile;
    rgbFile.file = JCS_RGB;
    JpegEncoding lowQuality;
    lowQuality.quality = 20;
    return {
        {"baseline-420", 64, 48, {}},
        {"sampling-444", 40, 24, sampling(1, 1)},
        {"sampling-422", 40, 24, sampling(2, 1)},
        {"sampling-440", 40, 24, sampling(1, 2)},
        {"sampling-411", 40, 24, sampling(4, 1)},
        {"sampling-421-odd-size", 37, 19, sampling(2, 1)},
        {"odd-size-420", 17, 13, {}},
        {"one-by-one", 1, 1, {}},
        {"progressive", 64, 48, progressive()},
        {"arithmetic", 64, 48, arithmetic},
        {"arithmetic-progressive", 64, 48, progressive(true)},
        {"restart-every-mcu", 50, 30, restarts},
        {"rgb-without-colour-transform", 24, 16, rgbFile},
        {"quality-20", 64, 48, lowQuality},
    };
}

class ColourJpeg : public ::testing::TestWithParam<ColourCase> {};

TEST_P(ColourJpeg, DecodesTo24BitsAsLibjpegDoes) {
    const ColourCase& c = GetParam();
    const std::vector<JSAMPLE> samples = smoothSamples(c.width, c.height, 3);
    const QByteArray jpeg = encodeJpeg(c.width, c.height, samples, c.encoding);
    const Picture picture = decode(jpeg);
    EXPECT_EQ(picture.bitsPerPixel(), 24);
    EXPECT_EQ(picture.storageFormat(), QImage::Format_RGB888);
    EXPECT_EQ(picture.width(), c.width);
    EXPECT_EQ(picture.height(), c.height);
    expectEqualsBareDecode(picture, jpeg);
    // And it is the picture that went in, not some other decode of it.
    EXPECT_LE(largestDifference(picture, samples), c.encoding.quality < 50 ? 60 : 24);
}

INSTANTIATE_TEST_SUITE_P(Forms, ColourJpeg, ::testing::ValuesIn(colourCases()), caseName);

TEST(JpegReader, DecodesPicturesOf65500ColumnsAtFullSize) {
    const QByteArray jpeg = colourFile(65500, 16);
    const Picture picture = decode(jpeg);
    EXPECT_EQ(picture.width(), 65500);
    EXPECT_EQ(picture.height(), 16);
    expectEqualsBareDecode(picture, jpeg);
}

// Grayscale files: 8 bits, the library's palette of evenly spaced greys,
// each pixel within the dither's reach of a plain grey decode.
TEST(JpegReader, GrayscaleFileGivesAnEightBitGreyPalette) {
    const int width = 64, height = 48;
    JpegEncoding gray;
    gray.input = JCS_GRAYSCALE;
    const QByteArray jpeg = encodeJpeg(width, height, smoothSamples(width, height, 1), gray);
    for (const bool eightBitDisplay : {false, true}) {
        const Picture picture = decode(jpeg, eightBitDisplay);
        EXPECT_EQ(picture.bitsPerPixel(), 8);
        EXPECT_EQ(picture.storageFormat(), QImage::Format_Indexed8);
        const QList<QRgb> palette = picture.palette();
        EXPECT_GT(palette.size(), 200);
        EXPECT_LE(palette.size(), 236);
        for (qsizetype i = 0; i < palette.size(); ++i) {
            EXPECT_EQ(qRed(palette[i]), qGreen(palette[i]));
            EXPECT_EQ(qRed(palette[i]), qBlue(palette[i]));
            if (i > 0) {
                EXPECT_GT(qRed(palette[i]), qRed(palette[i - 1]));
            }
        }
        int w = 0, h = 0;
        const std::vector<JSAMPLE> grey = bareDecodeRgb(jpeg, &w, &h);
        EXPECT_LE(largestDifference(picture, grey), 2);
    }
}

TEST(JpegReader, ColourFileForAnEightBitDisplayGetsAtMost236Colours) {
    const int width = 64, height = 48;
    const QByteArray jpeg = colourFile(width, height);
    const Picture picture = decode(jpeg, true);
    EXPECT_EQ(picture.bitsPerPixel(), 8);
    EXPECT_EQ(picture.storageFormat(), QImage::Format_Indexed8);
    EXPECT_LE(picture.palette().size(), 236);
    EXPECT_GT(picture.palette().size(), 16);
    int w = 0, h = 0;
    const std::vector<JSAMPLE> rgb = bareDecodeRgb(jpeg, &w, &h);
    EXPECT_LE(largestDifference(picture, rgb), 48);
}

// Four-component files: flat 8 x 8 blocks of known inks, so compression
// leaves the colours nearly exact.
struct CmykCase : NamedCase<CmykCase, std::string> {
    J_COLOR_SPACE file;
    bool adobeMarker;
    bool inverted; // samples stored as 255 - ink, Adobe style
    bool eightBitDisplay;
};

class FourComponentJpeg : public ::testing::TestWithParam<CmykCase> {};

TEST_P(FourComponentJpeg, ConvertsInksToRgb) {
    const CmykCase& c = GetParam();
    struct Ink {
        int c, m, y, k;
        ColorValue rgb;
    };
    const std::vector<Ink> inks = {
        {0, 255, 255, 0, colorValue(255, 0, 0)}, {255, 0, 255, 0, colorValue(0, 255, 0)},
        {255, 255, 0, 0, colorValue(0, 0, 255)}, {0, 0, 0, 0, colorValue(255, 255, 255)},
        {0, 0, 0, 255, colorValue(0, 0, 0)},     {0, 128, 255, 64, colorValue(191, 95, 0)},
    };
    const int block = 8, width = block * int(inks.size()), height = block;
    std::vector<JSAMPLE> samples;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const Ink& ink = inks[std::size_t(x / block)];
            for (int v : {ink.c, ink.m, ink.y, ink.k})
                samples.push_back(JSAMPLE(c.inverted ? 255 - v : v));
        }
    JpegEncoding encoding;
    encoding.input = JCS_CMYK;
    encoding.file = c.file;
    encoding.quality = 100;
    encoding.adobeMarker = c.adobeMarker;
    const Picture picture = decode(encodeJpeg(width, height, samples, encoding), c.eightBitDisplay);
    EXPECT_EQ(picture.bitsPerPixel(), c.eightBitDisplay ? 8 : 24);
    ASSERT_EQ(picture.width(), width);
    // Through a palette the ink is dithered: compare the block's average.
    const int tolerance = c.eightBitDisplay ? 12 : 4;
    for (std::size_t i = 0; i < inks.size(); ++i) {
        int sum[3] = {};
        for (int y = 0; y < block; ++y)
            for (int x = 0; x < block; ++x) {
                const ColorValue got = picture.pixel(int(i) * block + x, y);
                sum[0] += redOf(got);
                sum[1] += greenOf(got);
                sum[2] += blueOf(got);
            }
        const int n = block * block;
        const ColorValue want = inks[i].rgb;
        EXPECT_NEAR(sum[0] / n, redOf(want), tolerance) << "ink " << i;
        EXPECT_NEAR(sum[1] / n, greenOf(want), tolerance) << "ink " << i;
        EXPECT_NEAR(sum[2] / n, blueOf(want), tolerance) << "ink " << i;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inks, FourComponentJpeg,
    ::testing::Values(CmykCase{"cmyk_without_adobe_marker", JCS_CMYK, false, false, false},
                      CmykCase{"cmyk_adobe_inverted", JCS_CMYK, true, true, false},
                      CmykCase{"ycck_adobe_inverted", JCS_YCCK, true, true, false},
                      CmykCase{"cmyk_adobe_inverted_eight_bit_display", JCS_CMYK, true, true,
                               true}),
    caseName);

// Failures carry the library's own code.
TEST(JpegReader, FailuresGiveTheLibrarysMessageCode) {
    const QByteArray good = colourFile(32, 32);
    const qsizetype dqt = good.indexOf(QByteArray::fromHex("FFDB"));
    ASSERT_GT(dqt, 0);
    // The message is the code alone, as the windows show it; the library's
    // own words come as the reason.
    struct Row {
        const char* name;
        QByteArray bytes;
        QString message;
        std::string reason;
    } rows[] = {
        {"text", "These are my notes, not a picture.\n", jpegMessage(JERR_NO_SOI),
         "Not a JPEG file: starts with 0x54 0x68"},
        {"empty", QByteArray(), jpegMessage(JERR_INPUT_EMPTY), "Empty input file"},
        {"png", QByteArray("\x89PNG\r\n\x1a\n", 8), jpegMessage(JERR_NO_SOI),
         "Not a JPEG file: starts with 0x89 0x50"},
        {"bitmap", bmpFile(BmpFields{}), jpegMessage(JERR_NO_SOI),
         "Not a JPEG file: starts with 0x42 0x4d"},
        {"one-byte", QByteArray(1, char(0xFF)), jpegMessage(JERR_NO_SOI),
         "Not a JPEG file: starts with 0xff 0xff"},
        {"headers-end-before-the-frame", good.left(dqt), jpegMessage(JERR_NO_IMAGE),
         "JPEG datastream contains no image"},
        {"frame-of-width-0", withFrameSize(good, 0, 32), jpegMessage(JERR_EMPTY_IMAGE),
         "Empty JPEG image (DNL not supported)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<Error> error = caughtError([&] { decode(row.bytes); });
        ASSERT_TRUE(error.has_value());
        EXPECT_EQ(error->message(), row.message);
        EXPECT_EQ(error->reason(), row.reason);
    }
}

// The window program's open drops the reader's warnings: a cut-off file
// decodes at full size, the rows it still holds as they were.
TEST(JpegReader, TruncatedFileDecodesWithoutAWord) {
    const QByteArray full = colourFile(64, 64);
    // Cut three quarters into the entropy-coded data: the first row of
    // 16 x 16 blocks is whole, the last missing.
    const qsizetype scan = full.indexOf(QByteArray::fromHex("FFDA"));
    ASSERT_GT(scan, 0);
    const QByteArray cut = full.left(scan + (full.size() - scan) * 3 / 4);
    const Picture picture = decode(cut);
    ASSERT_EQ(picture.width(), 64);
    ASSERT_EQ(picture.height(), 64);
    int w = 0, h = 0;
    const std::vector<JSAMPLE> bare = bareDecodeRgb(full, &w, &h);
    for (int y = 0; y < 8; ++y)
        EXPECT_EQ(std::memcmp(picture.constRow(y), bare.data() + std::size_t(y) * w * 3,
                              std::size_t(w) * 3),
                  0);
    EXPECT_NE(std::memcmp(picture.constRow(63), bare.data() + std::size_t(63) * w * 3,
                          std::size_t(w) * 3),
              0)
        << "the cut removed nothing";
}

// A few hundred bytes claiming 65500 x 65500 must not make us commit 12 GB;
// a claim within the unbacked cap decodes (grey where data is missing).
TEST(JpegReader, HugeClaimOnATinyFileIsRefusedBeforeAllocating) {
    const QByteArray small = colourFile(16, 16);
    ASSERT_LT(std::uint64_t(small.size()) * jpegPixelsPerFileByte, 65500ull * 65500ull);
    EXPECT_EQ(failureOf(withFrameSize(small, 65500, 65500)), QStringLiteral("Out of memory"));

    const Picture modest = decode(withFrameSize(small, 4000, 3000));
    EXPECT_EQ(modest.width(), 4000);
    EXPECT_EQ(modest.height(), 3000);
}

// The same bound holds for arithmetic coding, which can describe a flat
// picture in almost no bytes: past the cap a tiny file is not believed.
TEST(JpegReader, HugeArithmeticClaimOnATinyFileIsRefusedToo) {
    JpegEncoding arithmetic;
    arithmetic.arithmetic = true;
    const QByteArray small = colourFile(16, 16, arithmetic);
    EXPECT_EQ(failureOf(withFrameSize(small, 20000, 20000)), QStringLiteral("Out of memory"));
    EXPECT_EQ(decode(withFrameSize(small, 1000, 1000)).width(), 1000);
}

// A progressive file whose last scan repeats until it holds `scans` scans
// (the library only warns about a repeated refinement).
QByteArray withScans(const QByteArray& progressiveFile, int scans) {
    std::vector<qsizetype> starts;
    for (qsizetype at = progressiveFile.indexOf(QByteArray::fromHex("FFDA")); at >= 0;
         at = progressiveFile.indexOf(QByteArray::fromHex("FFDA"), at + 2))
        starts.push_back(at);
    const qsizetype end = progressiveFile.lastIndexOf(QByteArray::fromHex("FFD9"));
    if (starts.empty() || end < starts.back() || int(starts.size()) > scans) return {};
    const QByteArray last = progressiveFile.mid(starts.back(), end - starts.back());
    return progressiveFile.left(end) + last.repeated(scans - int(starts.size())) +
           QByteArray::fromHex("FFD9");
}

// Thousands of scans would each pass over the whole picture: the reader
// stops at the cap with its own code, and takes a file of exactly the cap.
TEST(JpegReader, ScansBeyondTheCapFailWithTheirOwnCode) {
    const QByteArray file = colourFile(24, 16, progressive());
    const QByteArray atCap = withScans(file, jpegMaxScans);
    ASSERT_FALSE(atCap.isEmpty());
    EXPECT_EQ(decode(atCap).width(), 24);
    for (const int scans : {jpegMaxScans + 1, 3000})
        EXPECT_EQ(failureOf(withScans(file, scans)), jpegMessage(jpegTooManyScans)) << scans;
}

// Width times height in the first frame header, 0 when there is none.
std::uint64_t claimedPixels(const QByteArray& jpeg) {
    const qsizetype at = frameHeaderAt(jpeg, 0);
    if (at < 0) return 0;
    return std::uint64_t(big16(jpeg, at + 5)) * std::uint64_t(big16(jpeg, at + 7));
}

// Damaged copies of a few files: each decodes or fails with one of our
// messages (and, under ASan, touches no memory it does not own).
TEST(JpegReader, DamagedFilesDecodeOrFailCleanly) {
    JpegEncoding gray;
    gray.input = JCS_GRAYSCALE;
    JpegEncoding cmyk;
    cmyk.input = JCS_CMYK;
    const std::vector<QByteArray> files = {colourFile(32, 24), colourFile(24, 16, progressive()),
                                           colourFile(24, 16, progressive(true)),
                                           encodeJpeg(24, 16, smoothSamples(24, 16, 1), gray),
                                           encodeJpeg(16, 8, smoothSamples(16, 8, 4), cmyk)};
    std::mt19937 random(1215);
    int decoded = 0, failed = 0;
    for (const QByteArray& file : files) {
        for (int round = 0; round < 150; ++round) {
            QByteArray bytes = file;
            for (int i = 0, n = 1 + int(random() % 3); i < n && !bytes.isEmpty(); ++i) {
                const auto at = qsizetype(random() % std::uint32_t(bytes.size()));
                if (random() % 5 == 0)
                    bytes.truncate(at);
                else
                    bytes[at] = char(random());
            }
            if (claimedPixels(bytes) > 4'000'000)
                continue; // allocation-heavy; the claim test covers those
            for (const bool eightBit : {false, true}) {
                Picture p;
                const std::optional<Error> error =
                    caughtError([&] { p = decode(bytes, eightBit); });
                if (error) {
                    ASSERT_TRUE(error->message().startsWith(QLatin1String("JPEG error #")) ||
                                error->message() == QLatin1String("Out of memory"))
                        << error->message().toStdString();
                    ++failed;
                    continue;
                }
                EXPECT_GT(p.width(), 0);
                ++decoded;
            }
        }
    }
    EXPECT_GT(decoded, 0);
    EXPECT_GT(failed, 0);
}

} // namespace
