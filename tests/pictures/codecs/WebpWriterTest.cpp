// The WebP writer: lossless files hold the picture's pixels exactly, as
// libwebp reads them back; a quality below 100 makes a lossy file close to
// them; the EXIF block, ICC profile and XMP packet become the file's chunks; a picture
// larger than the format holds is refused before anything is written. What
// every writer does is WriterContractTest's.
#include "WebpWriter.h"

#include "ByteSink.h"
#include "CaseNames.h"
#include "EncodedFiles.h"
#include "TestPictures.h"
#include "TestSinks.h"
#include "Thrown.h"
#include "WebpFiles.h"

#include <cstdlib>
#include <gtest/gtest.h>

using namespace test_pictures;
using namespace encoded;

namespace {

QByteArray webpOf(const Picture& picture, int quality,
                  std::shared_ptr<const PictureMetadata> metadata = nullptr) {
    MemorySink sink;
    WebpWriter writer(sink, quality);
    RowFormat format{picture.width(), picture.height(), 24, RowLayout::Rgb24, {}, metadata};
    writer.start(format);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* row = picture.constRow(y);
        writer.putRows(y, 1, &row);
    }
    writer.finish();
    return sink.bytes();
}

struct Difference {
    int most = -1;
    double mean = -1;
};

// How far the file, as libwebp decodes it, is from the picture, channel by
// channel; -1 when it does not decode to the picture's size.
Difference differenceOf(const QByteArray& file, const Picture& picture) {
    int w = 0, h = 0;
    const std::vector<std::uint8_t> rgba = decodeWebpRgba(file, &w, &h);
    if (w != picture.width() || h != picture.height()) return {};
    Difference d{0, 0};
    double sum = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const std::uint8_t* p = rgba.data() + (std::size_t(y) * std::size_t(w) + x) * 4;
            const ColorValue c = picture.pixel(x, y);
            const int channel[] = {std::abs(p[0] - redOf(c)), std::abs(p[1] - greenOf(c)),
                                   std::abs(p[2] - blueOf(c)), 255 - p[3]};
            for (const int v : channel) {
                d.most = std::max(d.most, v);
                sum += v;
            }
        }
    d.mean = sum / (3.0 * w * h);
    return d;
}

TEST(WebpWriter, LosslessUnlessAQualityBelowAHundredIsAsked) {
    const struct {
        int width, height, quality;
        const char* chunk;
        double mean; // the mean difference allowed
    } cases[] = {
        {1, 1, WebpLossless, "VP8L", 0},
        {13, 7, WebpLossless, "VP8L", 0},
        {301, 203, WebpLossless, "VP8L", 0},
        {301, 203, 90, "VP8 ", 4},
        {64, 48, 50, "VP8 ", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " +
                     std::to_string(c.quality));
        const Picture picture = photoLike(c.width, c.height);
        const QByteArray file = webpOf(picture, c.quality);
        EXPECT_TRUE(file.startsWith("RIFF") && file.mid(8, 4) == "WEBP");
        // The picture's own chunk, first in a file without metadata.
        EXPECT_EQ(file.mid(12, 4), c.chunk);
        const Difference d = differenceOf(file, picture);
        EXPECT_GE(d.most, 0);
        EXPECT_LE(d.mean, c.mean);
        if (c.quality == WebpLossless) {
            EXPECT_EQ(d.most, 0);
        }
    }
}

TEST(WebpWriter, TheExifBlockTheProfileAndTheXmpBecomeChunks) {
    const Picture picture = makePicture(17, 11, 24, patternColor);
    auto metadata = std::make_shared<PictureMetadata>();
    const QByteArray exif = exifBlock(3), icc = iccProfile();
    metadata->exif.assign(exif.begin(), exif.end());
    metadata->icc.assign(icc.begin(), icc.end());
    metadata->xmp = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF/></x:xmpmeta>";
    const QByteArray file = webpOf(picture, WebpLossless, metadata);
    EXPECT_EQ(webpChunk(file, "EXIF"), exif);
    EXPECT_EQ(webpChunk(file, "ICCP"), icc);
    EXPECT_EQ(webpChunk(file, "XMP "), QByteArray::fromStdString(metadata->xmp));
    EXPECT_EQ(differenceOf(file, picture).most, 0);
    // A resolution alone is nothing WebP keeps: the plain file.
    auto resolution = std::make_shared<PictureMetadata>();
    resolution->unit = PictureMetadata::Unit::Inch;
    resolution->xResolution = resolution->yResolution = 300;
    EXPECT_EQ(webpOf(picture, WebpLossless, resolution), webpOf(picture, WebpLossless));
}

TEST(WebpWriter, APictureLargerThanWebpHoldsIsRefusedBeforeAnything) {
    for (const auto& [w, h] : {std::pair{16384, 1}, std::pair{1, 16384}}) {
        CountingSink sink;
        WebpWriter writer(sink);
        EXPECT_EQ(thrownMessage([&] {
                      writer.start(RowFormat{w, h, 24, RowLayout::Rgb24, {}});
                  }),
                  QStringLiteral("WebP error: a picture of %1x%2 pixels is larger than WebP "
                                 "holds (16383 a side)")
                      .arg(w)
                      .arg(h));
        EXPECT_EQ(sink.calls, 0);
    }
}

} // namespace
