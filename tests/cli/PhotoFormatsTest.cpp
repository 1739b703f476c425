// PNG and TIFF through findedges: inputs made here by libpng and libtiff
// give the same outputs as the same pixels given as a bitmap; the input's
// format comes from its name's ending or, for "-", its first bytes; and a
// photo's EXIF block, ICC profile and resolution go from a JPEG, PNG or
// TIFF input to a JPEG, PNG or TIFF output (a bitmap keeps the resolution),
// read back here from the output's own markers, chunks and tags.
#include "CliTestSupport.h"
#include "EncodedFiles.h"
#include "FileBytes.h"
#include "ReadTestSupport.h"
#include "WebpFiles.h"

using namespace cli_test;
using namespace encoded;

namespace {

class CliPhotoFormats : public CliFiles {};

// The scene as samples for libpng and libtiff, and as a picture.
std::vector<std::uint16_t> samplesOf(const Picture& p) {
    std::vector<std::uint16_t> samples;
    for (int y = 0; y < p.height(); ++y)
        for (int x = 0; x < p.width(); ++x) {
            const ColorValue c = p.pixel(x, y);
            samples.insert(samples.end(), {std::uint16_t(redOf(c)), std::uint16_t(greenOf(c)),
                                           std::uint16_t(blueOf(c))});
        }
    return samples;
}

std::vector<std::uint8_t> rgbSamplesOf(const Picture& p) {
    std::vector<std::uint8_t> rgb;
    for (const std::uint16_t v : samplesOf(p))
        rgb.push_back(std::uint8_t(v));
    return rgb;
}

TEST_F(CliPhotoFormats, PngAndTiffInputsGiveWhatTheBitmapGives) {
    const Picture picture = scene(45, 31);
    const std::vector<std::uint16_t> samples = samplesOf(picture);
    TiffEncoding tiles;
    tiles.tiled = true;
    tiles.compression = COMPRESSION_LZW;
    struct Input {
        const char* name;
        QByteArray bytes;
    } inputs[] = {
        {"in.png", encodePng(45, 31, samples, PngEncoding{})},
        {"in.PNG", encodePng(45, 31, samples,
                             [] {
                                 PngEncoding e;
                                 e.interlaced = true;
                                 return e;
                             }())},
        {"in.tif", encodeTiff(45, 31, samples, TiffEncoding{})},
        {"in.TIFF", encodeTiff(45, 31, samples, tiles)},
        // The name's ending decides before the open's rules would.
        {"old.jpg.png", encodePng(45, 31, samples, PngEncoding{})},
    };
    const QString bitmap = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    for (const QStringList& options : {QStringList{}, QStringList{QStringLiteral("--no-edges")}}) {
        const QString expected = path(QStringLiteral("expected.bmp"));
        ASSERT_EQ(runFindEdges(options + QStringList{bitmap, expected}).exitCode, 0);
        for (const Input& input : inputs) {
            SCOPED_TRACE(input.name);
            const QString in = file(QString::fromLatin1(input.name), input.bytes);
            const QString out = path(QStringLiteral("out.bmp"));
            const RunResult run = runFindEdges(options + QStringList{in, out});
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(run.err, QByteArray());
            EXPECT_EQ(readAllBytes(out), readAllBytes(expected));
        }
    }
}

TEST_F(CliPhotoFormats, StandardInputIsToldByItsFirstBytesInEveryFormat) {
    const Picture picture = scene(21, 13);
    const std::vector<std::uint16_t> samples = samplesOf(picture);
    const QByteArray expected = bmpBytesOf(edgesOf(picture, 49));
    for (const QByteArray& input :
         {encodePng(21, 13, samples, PngEncoding{}), encodeTiff(21, 13, samples, TiffEncoding{}),
          encodeTiff(21, 13, samples,
                     [] {
                         TiffEncoding e;
                         e.byteOrder = "b";
                         return e;
                     }()),
          bmpBytesOf(picture), pictureFileBytes(picture, FormatId::Webp)}) {
        RunSetup setup;
        setup.input = input;
        const RunResult run = runFindEdges(
            {QStringLiteral("--format=bmp"), QStringLiteral("-"), QStringLiteral("-")}, setup);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_EQ(run.out, expected);
    }
}

TEST_F(CliPhotoFormats, TiffAsOutputIsTheTiffWritersAndReadsBack) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const QString out = path(QStringLiteral("out.tiff"));
    ASSERT_EQ(runFindEdges({in, out}).exitCode, 0);
    EXPECT_EQ(readAllBytes(out), pictureFileBytes(edgesOf(picture, 49), FormatId::Tiff));
    const QString back = path(QStringLiteral("back.bmp"));
    const RunResult run = runFindEdges({QStringLiteral("--no-edges"), out, back});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readAllBytes(back), bmpBytesOf(edgesOf(picture, 49)));
}

// ---- metadata ---------------------------------------------------------------

// What a TIFF says of a photo, read through libtiff.
struct TiffTags {
    QByteArray icc;
    float xResolution = 0;
    std::uint16_t unit = 0;
    std::uint16_t orientation = 0;
    std::string make;
    std::string taken;
    float exposure = 0;
};

TiffTags tiffTags(const QString& path) {
    TiffTags t;
    TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif) return t;
    std::uint32_t length = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &length, &icc))
        t.icc = QByteArray(static_cast<const char*>(icc), qsizetype(length));
    TIFFGetField(tif, TIFFTAG_XRESOLUTION, &t.xResolution);
    TIFFGetField(tif, TIFFTAG_RESOLUTIONUNIT, &t.unit);
    TIFFGetField(tif, TIFFTAG_ORIENTATION, &t.orientation);
    const char* make = nullptr;
    if (TIFFGetField(tif, TIFFTAG_MAKE, &make) && make) t.make = make;
    toff_t exifAt = 0;
    if (TIFFGetField(tif, TIFFTAG_EXIFIFD, &exifAt) && TIFFReadEXIFDirectory(tif, exifAt)) {
        const char* taken = nullptr;
        if (TIFFGetField(tif, EXIFTAG_DATETIMEORIGINAL, &taken) && taken) t.taken = taken;
        // libtiff hands EXIF rationals over as floats.
        float exposure = 0;
        if (TIFFGetField(tif, EXIFTAG_EXPOSURETIME, &exposure)) t.exposure = exposure;
    }
    TIFFClose(tif);
    return t;
}

// The orientation in an EXIF block, read by hand: an entry 0x0112 of the
// first directory, in the block's own byte order.
int orientationIn(const QByteArray& block) {
    if (block.size() < 8) return -1;
    const bool big = block.startsWith("MM");
    const auto u16 = [&](qsizetype at) {
        return int(big ? big16(block, at) : little16(block, at));
    };
    const auto u32 = [&](qsizetype at) {
        return qsizetype(big ? big32(block, at) : little32(block, at));
    };
    const qsizetype first = u32(4);
    for (int i = 0; i < u16(first); ++i)
        if (u16(first + 2 + 12 * i) == 0x0112) return u16(first + 2 + 12 * i + 8);
    return -1;
}

TEST_F(CliPhotoFormats, APhotosMetadataGoesWithItToEveryFormat) {
    const Picture picture = scene(40, 30);
    JpegEncoding m;
    m.exif = exifBlock(6);
    m.icc = iccProfile('J');
    m.densityUnit = 1;
    m.density = 300;
    const QString photo =
        file(QStringLiteral("photo.jpg"), encodeJpeg(40, 30, rgbSamplesOf(picture), m));
    const auto run = [&](const QStringList& args) {
        const RunResult r = runFindEdges(args);
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    };

    const QString jpg = path(QStringLiteral("out.jpg")), png = path(QStringLiteral("out.png")),
                  tif = path(QStringLiteral("out.tif")), bmp = path(QStringLiteral("out.bmp")),
                  webp = path(QStringLiteral("out.webp"));
    for (const QString& out : {jpg, png, tif, bmp, webp})
        run({photo, out});

    // JPEG and PNG carry the block and the profile byte for byte.
    const JpegMarkers markers = jpegMarkers(readAllBytes(jpg));
    EXPECT_EQ(markers.exif, m.exif);
    EXPECT_EQ(markers.icc, m.icc);
    EXPECT_EQ(markers.densityUnit, 1);
    EXPECT_EQ(markers.xDensity, 300);
    EXPECT_EQ(markers.yDensity, 300);
    const PngChunks chunks = pngChunks(readAllBytes(png));
    ASSERT_TRUE(chunks.ok);
    EXPECT_EQ(chunks.exif, m.exif);
    EXPECT_EQ(chunks.icc, m.icc);
    EXPECT_EQ(chunks.xPerMetre, 11811u);
    EXPECT_EQ(chunks.yPerMetre, 11811u);
    const QByteArray webpFile = readAllBytes(webp);
    EXPECT_EQ(webpChunk(webpFile, "EXIF"), m.exif);
    EXPECT_EQ(webpChunk(webpFile, "ICCP"), m.icc);
    // TIFF takes the entries as tags of its own.
    const TiffTags tags = tiffTags(tif);
    EXPECT_EQ(tags.icc, m.icc);
    EXPECT_FLOAT_EQ(tags.xResolution, 300);
    EXPECT_EQ(tags.unit, RESUNIT_INCH);
    EXPECT_EQ(tags.orientation, 6);
    EXPECT_EQ(tags.make, "Velmora");
    EXPECT_EQ(tags.taken, "2026:12:31 12:00:00");
    EXPECT_FLOAT_EQ(tags.exposure, 1.0f / 250);
    // A bitmap has room for the resolution alone, per metre.
    const QByteArray bitmap = readAllBytes(bmp);
    EXPECT_EQ(bitmap.mid(38, 8), QByteArray::fromHex("232e0000232e0000"));

    // From PNG and from TIFF onwards: the orientation travels as it was,
    // the profile and the resolution with it.
    const QString fromTiff = path(QStringLiteral("from-tiff.jpg"));
    const QString fromPng = path(QStringLiteral("from-png.tif"));
    run({tif, fromTiff});
    run({png, fromPng});
    const JpegMarkers again = jpegMarkers(readAllBytes(fromTiff));
    EXPECT_EQ(orientationIn(again.exif), 6);
    EXPECT_TRUE(again.exif.contains("2026:12:31 12:00:00"));
    EXPECT_EQ(again.icc, m.icc);
    EXPECT_EQ(again.xDensity, 300);
    const TiffTags pngTags = tiffTags(fromPng);
    EXPECT_EQ(pngTags.orientation, 6);
    EXPECT_EQ(pngTags.icc, m.icc);
    EXPECT_FLOAT_EQ(pngTags.xResolution, 300);
    EXPECT_EQ(pngTags.unit, RESUNIT_INCH);

    // --strip leaves all of it behind.
    const QString stripped = path(QStringLiteral("stripped.jpg"));
    const QString strippedPng = path(QStringLiteral("stripped.png"));
    run({QStringLiteral("--strip"), photo, stripped});
    run({QStringLiteral("--strip"), photo, strippedPng});
    const JpegMarkers none = jpegMarkers(readAllBytes(stripped));
    EXPECT_TRUE(none.exif.isEmpty());
    EXPECT_TRUE(none.icc.isEmpty());
    EXPECT_EQ(none.densityUnit, 0);
    const PngChunks noChunks = pngChunks(readAllBytes(strippedPng));
    EXPECT_TRUE(noChunks.exif.isEmpty());
    EXPECT_TRUE(noChunks.icc.isEmpty());
    EXPECT_EQ(noChunks.xPerMetre, 0u);
}

} // namespace

namespace {

// --autorotate turns the pixels before the pass, --strip or not, and the
// output's block says orientation 1, the rest of it as it was.
TEST_F(CliPhotoFormats, AutorotateTurnsThePictureUprightBeforeThePass) {
    JpegEncoding m;
    m.exif = exifBlock(6);
    const QByteArray jpeg = encodeJpeg(40, 30, rgbSamplesOf(scene(40, 30)), m);
    const QString photo = file(QStringLiteral("photo.jpg"), jpeg);
    // Orientation 6: the stored first row is the upright picture's right
    // side, the stored first column its top.
    const Picture stored = jpegPictureOf(jpeg);
    Picture upright(30, 40, 24);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 30; ++x)
            upright.setPixel(x, y, stored.pixel(y, 29 - x));
    const struct {
        QStringList options;
        Picture expected;
    } cases[] = {
        {{QStringLiteral("--autorotate")}, edgesOf(upright, 49)},
        {{QStringLiteral("--autorotate"), QStringLiteral("--strip"), QStringLiteral("--no-edges")},
         upright},
        {{QStringLiteral("--no-edges")}, stored},
    };
    const QString out = path(QStringLiteral("out.bmp"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.options.join(QLatin1Char(' ')).toStdString());
        const RunResult r = runFindEdges(c.options + QStringList{photo, out});
        EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
        EXPECT_EQ(readAllBytes(out), bmpBytesOf(c.expected));
    }
    const QString jpg = path(QStringLiteral("out.jpg"));
    const RunResult r = runFindEdges({QStringLiteral("--autorotate"), photo, jpg});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    const QByteArray exif = jpegMarkers(readAllBytes(jpg)).exif;
    EXPECT_EQ(orientationIn(exif), 1);
    ASSERT_EQ(exif.size(), m.exif.size());
    int changed = 0;
    for (qsizetype i = 0; i < exif.size(); ++i)
        changed += exif[i] != m.exif[i];
    EXPECT_EQ(changed, 1);
}

} // namespace
