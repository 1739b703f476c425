// The JPEG writer: the bytes libjpeg's own cjpeg makes at quality 90 from
// the same pixels, a baseline colour JFIF, the file handed on as the library
// makes it, and libjpeg's errors turned into ours. What every writer does is
// WriterContractTest's.
#include "JpegWriter.h"

#include "CaseNames.h"
#include "PictureBytes.h"
#include "TestPictures.h"
#include "TestSinks.h"
#include "Thrown.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csetjmp>
#include <cstdio>
#include <gtest/gtest.h>
#include <jerror.h>
#include <jpeglib.h>

using namespace test_pictures;

namespace {

// A binary PPM (P6) of the picture's colours, top row first.
QByteArray ppmOf(const Picture& p) {
    QByteArray ppm = QStringLiteral("P6\n%1 %2\n255\n").arg(p.width()).arg(p.height()).toLatin1();
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const ColorValue c = p.pixel(x, y);
            ppm.append(char(redOf(c))).append(char(greenOf(c))).append(char(blueOf(c)));
        }
    return ppm;
}

// What "cjpeg -quality 90" makes of the picture; empty when cjpeg (Debian
// package libjpeg-turbo-progs) is not installed.
QByteArray cjpegOf(const Picture& p) {
    const QString cjpeg = QStandardPaths::findExecutable(QStringLiteral("cjpeg"));
    if (cjpeg.isEmpty()) return {};
    QProcess process;
    process.start(cjpeg, {QStringLiteral("-quality"), QStringLiteral("90")});
    process.write(ppmOf(p));
    process.closeWriteChannel();
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().constData();
    return process.readAllStandardOutput();
}

struct Decoded {
    int width = 0;
    int height = 0;
    int components = 0;
    bool progressive = true;
    bool jfif = false;
    J_COLOR_SPACE colorSpace = JCS_UNKNOWN;
    QByteArray rgb;
};

struct TestErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf jump;
};

[[noreturn]] void testErrorExit(j_common_ptr c) {
    std::longjmp(reinterpret_cast<TestErrorManager*>(c->err)->jump, 1);
}

// A plain libjpeg decode, independent of the program's reader.
bool decode(const QByteArray& file, Decoded* out) {
    jpeg_decompress_struct cinfo;
    TestErrorManager errors;
    cinfo.err = jpeg_std_error(&errors.pub);
    errors.pub.error_exit = testErrorExit;
    if (setjmp(errors.jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    jpeg_read_header(&cinfo, TRUE);
    out->progressive = jpeg_has_multiple_scans(&cinfo);
    out->jfif = cinfo.saw_JFIF_marker;
    out->colorSpace = cinfo.jpeg_color_space;
    out->components = cinfo.num_components;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    out->width = int(cinfo.output_width);
    out->height = int(cinfo.output_height);
    out->rgb.resize(qsizetype(out->width) * out->height * 3);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = reinterpret_cast<JSAMPROW>(out->rgb.data()) +
                       qsizetype(cinfo.output_scanline) * out->width * 3;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct SizeCase : NamedCase<SizeCase> {
    int width;
    int height;
};

class JpegLikeCjpeg : public ::testing::TestWithParam<SizeCase> {};

TEST_P(JpegLikeCjpeg, GivesTheBytesOfCjpegAtQuality90) {
    const Picture picture = makePicture(GetParam().width, GetParam().height, 24, patternColor);
    const QByteArray expected = cjpegOf(picture);
    if (expected.isEmpty() && QStandardPaths::findExecutable(QStringLiteral("cjpeg")).isEmpty())
        GTEST_SKIP() << "cjpeg not installed (Debian package libjpeg-turbo-progs)";
    const QByteArray ours = jpegBytesOf(picture);
    ASSERT_FALSE(ours.isEmpty());
    EXPECT_TRUE(ours == expected) << "ours " << ours.size() << " bytes, cjpeg " << expected.size();
}

INSTANTIATE_TEST_SUITE_P(Sizes, JpegLikeCjpeg,
                         ::testing::Values(SizeCase{"OnePixel", 1, 1}, SizeCase{"OddSizes", 37, 23},
                                           SizeCase{"WholeBlocks", 64, 32},
                                           SizeCase{"TallNarrow", 3, 301},
                                           SizeCase{"WideShort", 517, 2}),
                         caseName);

// Without cjpeg at hand: the file is a baseline colour JFIF of the right
// size whose decoded colours are close to the picture, rows top first and
// channels in their places.
TEST(JpegWriter, WritesBaselineColourJfifOfThePicture) {
    auto quarters = [](int x, int y) {
        if (y < 16) return x < 16 ? colorValue(255, 0, 0) : colorValue(0, 255, 0);
        return x < 16 ? colorValue(0, 0, 255) : colorValue(255, 255, 255);
    };
    const Picture picture = makePicture(32, 32, 24, quarters);
    Decoded d;
    ASSERT_TRUE(decode(jpegBytesOf(picture), &d));
    EXPECT_EQ(d.width, 32);
    EXPECT_EQ(d.height, 32);
    EXPECT_EQ(d.components, 3);
    EXPECT_EQ(d.colorSpace, JCS_YCbCr);
    EXPECT_TRUE(d.jfif);
    EXPECT_FALSE(d.progressive);
    for (int y : {4, 27})
        for (int x : {4, 27}) {
            const ColorValue want = quarters(x, y);
            const int at = (y * 32 + x) * 3;
            EXPECT_NEAR(std::uint8_t(d.rgb[at]), redOf(want), 8) << x << "," << y;
            EXPECT_NEAR(std::uint8_t(d.rgb[at + 1]), greenOf(want), 8) << x << "," << y;
            EXPECT_NEAR(std::uint8_t(d.rgb[at + 2]), blueOf(want), 8) << x << "," << y;
        }
}

// The bytes go out as the library makes them, not held until the end: a
// file of several buffers' worth reaches the sink in several writes.
TEST(JpegWriter, HandsTheSinkTheFileAsTheLibraryMakesIt) {
    const Picture picture = makePicture(500, 500, 24, [](int x, int y) {
        return ColorValue((std::uint32_t(x) * 2654435761u) ^ (std::uint32_t(y) * 40503u));
    });
    CountingSink sink;
    writePicture(picture, FormatId::Jpeg, sink);
    EXPECT_GT(sink.calls, 2);
    EXPECT_EQ(sink.bytes, std::size_t(jpegBytesOf(picture).size()));
}

// Wider than the format allows: libjpeg refuses, and the message carries
// its code. Nothing reaches the sink.
TEST(JpegWriter, LibraryErrorBecomesJpegErrorWithItsCode) {
    const Picture tooWide(JPEG_MAX_DIMENSION + 1, 1, 24);
    CountingSink sink;
    EXPECT_EQ(thrownMessage([&] { writePicture(tooWide, FormatId::Jpeg, sink); }),
              QStringLiteral("JPEG error #%1").arg(int(JERR_IMAGE_TOO_BIG)));
    EXPECT_EQ(sink.calls, 0);
}

} // namespace
