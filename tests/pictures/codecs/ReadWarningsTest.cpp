// What the readers say about a file that did not stop them: a file that
// ends early or damaged data reaches the sink as a warning, with the rows
// still read; a sound file, our own writers' among them, gives none.
#include "ByteSink.h"
#include "EncodedFiles.h"
#include "Error.h"
#include "JpegReader.h"
#include "PictureFiles.h"
#include "PngReader.h"
#include "ReadTestSupport.h"
#include "TestPictures.h"
#include "TiffReader.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <set>
#include <string>

namespace {

using Warnings = std::set<std::string>;

Warnings warningsOf(const QByteArray& bytes, RowReader read) {
    const RowsRead r = readRows(bytes, read);
    EXPECT_GT(r.picture.width(), 0);
    return {r.warnings.begin(), r.warnings.end()};
}

void readJpegRows(ByteInput& input, RowSink& sink) {
    readJpeg(input, sink);
}

QByteArray colourJpeg(bool progressive) {
    JpegEncoding encoding;
    encoding.progressive = progressive;
    return encodeJpeg(64, 64, smoothSamples(64, 64, 3), encoding);
}

QByteArray cutInScan(const QByteArray& jpeg, int percent) {
    const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("FFDA"));
    EXPECT_GT(scan, 0);
    return jpeg.left(scan + (jpeg.size() - scan) * percent / 100);
}

// A restart marker where the file has no restart intervals, in the middle
// of the entropy-coded data.
QByteArray withStrayMarker(QByteArray jpeg) {
    const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("FFDA"));
    const qsizetype at = scan + (jpeg.size() - scan) / 2;
    jpeg.replace(at, 2, QByteArray::fromHex("FFD3"));
    return jpeg;
}

QByteArray rgbPng(const QByteArray& exif = {}) {
    encoded::PngEncoding e;
    e.pixelsPerMetre = 2835;
    e.exif = exif;
    std::vector<std::uint16_t> samples(16 * 16 * 3);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint16_t(i * 7 % 256);
    return encoded::encodePng(16, 16, samples, e);
}

// The pHYs chunk's CRC broken: an ancillary chunk libpng drops, warning.
QByteArray withBadPhysCrc(QByteArray png) {
    const qsizetype at = png.indexOf("pHYs");
    EXPECT_GT(at, 0);
    const qsizetype crc = at + 4 + 9;
    png[crc] = char(png[crc] ^ 0x5A);
    return png;
}

QByteArray greyTiff() {
    encoded::TiffEncoding e;
    e.photometric = PHOTOMETRIC_MINISBLACK;
    e.samples = 1;
    e.resolution = 300;
    std::vector<std::uint16_t> samples(16 * 16);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::uint16_t(i % 256);
    return encoded::encodeTiff(16, 16, samples, e);
}

// The count of the XResolution entry (tag 282, one RATIONAL) made 2:
// libtiff warns that the count is wrong and leaves the tag out.
QByteArray withBadResolutionCount(QByteArray tiff) {
    const qsizetype at = tiff.indexOf(QByteArray::fromHex("1a01050001000000"));
    EXPECT_GT(at, 0);
    tiff[at + 4] = char(2);
    return tiff;
}

struct WarningCase {
    const char* name;
    QByteArray bytes;
    RowReader read;
    Warnings expected;
};

TEST(ReadWarnings, DamagedFilesWarnAndSoundOnesDoNot) {
    const std::string endsEarly = Error::fileEndsEarly().utf8Message();
    const std::string damaged = Error::pictureDataDamaged().utf8Message();
    const QByteArray baseline = colourJpeg(false);
    const QByteArray progressive = colourJpeg(true);
    const WarningCase cases[] = {
        {"jpeg_whole", baseline, readJpegRows, {}},
        {"jpeg_cut_at_40_percent", cutInScan(baseline, 40), readJpegRows, {endsEarly}},
        {"jpeg_progressive_whole", progressive, readJpegRows, {}},
        {"jpeg_progressive_cut_at_27_percent",
         cutInScan(progressive, 27),
         readJpegRows,
         {endsEarly}},
        {"jpeg_stray_marker", withStrayMarker(baseline), readJpegRows, {damaged}},
        {"png_whole", rgbPng(), readPng, {}},
        {"png_bad_ancillary_crc",
         withBadPhysCrc(rgbPng()),
         readPng,
         {Error::pngWarning("pHYs: CRC error").utf8Message()}},
        {"tiff_whole", greyTiff(), readTiff, {}},
    };
    for (const WarningCase& c : cases)
        EXPECT_EQ(warningsOf(c.bytes, c.read), c.expected) << c.name;

    // libtiff's own words, whatever they are exactly.
    const Warnings tiff = warningsOf(withBadResolutionCount(greyTiff()), readTiff);
    EXPECT_FALSE(tiff.empty());
    for (const std::string& warning : tiff)
        EXPECT_TRUE(warning.starts_with(Error::tiffWarning("").utf8Message())) << warning;
}

// A truncated file still gives every row: what it holds as a whole file
// gives it, the rest the library's filling.
TEST(ReadWarnings, ACutFileStillGivesItsRows) {
    const QByteArray whole = colourJpeg(false);
    const RowsRead cut = readRows(cutInScan(whole, 40), readJpegRows);
    const RowsRead full = readRows(whole, readJpegRows);
    ASSERT_EQ(cut.picture.width(), 64);
    ASSERT_EQ(cut.picture.height(), 64);
    EXPECT_EQ(std::memcmp(cut.picture.constRow(0), full.picture.constRow(0), 64 * 3), 0);
}

// Every writer's output, metadata and all, reads back without a warning.
TEST(ReadWarnings, OurOwnFilesGiveNone) {
    const QByteArray exif = encoded::exifBlock();
    const QByteArray icc = encoded::iccProfile();
    auto metadata = std::make_shared<PictureMetadata>();
    metadata->exif.assign(exif.begin(), exif.end());
    metadata->icc.assign(icc.begin(), icc.end());
    metadata->unit = PictureMetadata::Unit::Inch;
    metadata->xResolution = metadata->yResolution = 300;
    const Picture picture = test_pictures::photoLike(37, 23);
    for (const FileFormat& format : fileFormats()) {
        MemorySink bytes;
        const std::unique_ptr<RowSink> writer = makeWriter(format.id, bytes);
        RowFormat rows{picture.width(), picture.height(), 24, RowLayout::Rgb24, {}};
        rows.metadata = metadata;
        writer->start(rows);
        for (int y = 0; y < picture.height(); ++y) {
            const std::uint8_t* row = picture.constRow(y);
            writer->putRows(y, 1, &row);
        }
        writer->finish();
        EXPECT_EQ(warningsOf(bytes.bytes(), format.read), Warnings{}) << format.title;
    }
}

} // namespace
