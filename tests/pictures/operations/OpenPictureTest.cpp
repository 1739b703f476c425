// The open operation over the path cases: which branches run, the
// messages in their order, and the source picture afterwards.
#include "OpenPicture.h"

#include "CaseNames.h"
#include "Picture.h"
#include "PictureBytes.h"
#include "ReadTestSupport.h"
#include "TestSupport.h"
#include "Thrown.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <jerror.h>

namespace {

// Writes a file of known content under each path of a table, opens it into a picture that already
// holds other pixels, then compares the messages in their order and after them the source. The two
// are checked apart because one path can run two branches, of which one fails with a message and
// the other still replaces the source. The expected JPEG pixels are decoded from the very bytes
// that were written, as JPEG does not give back the samples it was made from. The later tests
// cover an 8-bit display, a cut file and readPictureFile, which throws its message where
// openPicture shows it.
const QString Prefix = QStringLiteral("Please use valid pictures with valid filenames ");
const QString FormatMessage = QStringLiteral("Please open a valid bitmap .BMP or .JPEG /JPG file");
const QString NotValid = QStringLiteral("Bitmap image is not valid");
// The number comes from libjpeg's own enumerator, so the text follows the library built against.
const QString NotJpeg = QStringLiteral("JPEG error #%1").arg(JERR_NO_SOI);

// What is put at the path, chosen apart from its name so that the two can disagree. Empty makes a
// file of no bytes; None makes no file, though the album.bmp case gets a folder.
enum class Content { ColourJpeg, GrayJpeg, Bitmap, Text, Empty, None };
// Unchanged asks that the source still shares its old pixels and sent no notification. The other
// outcomes ask for exactly one notification, even when a second branch failed.
enum class Outcome { Unchanged, ColourJpeg, GrayJpeg, Bitmap, Empty };

struct PathCase : NamedCase<PathCase, std::string> {
    QString relativePath; // inside the temporary folder
    Content content;
    QStringList messages; // "%path" stands for the full path
    Outcome outcome;
};

QByteArray colourJpegBytes() {
    return encodeJpeg(24, 16, smoothSamples(24, 16, 3), JpegEncoding{});
}

// One sample per pixel has to go with JCS_GRAYSCALE, so input is set before encoding. Opened, this
// file gives an 8-bit picture, where the colour one gives 24 bits.
QByteArray grayJpegBytes() {
    JpegEncoding gray;
    gray.input = JCS_GRAYSCALE;
    return encodeJpeg(20, 12, smoothSamples(20, 12, 1), gray);
}

// Over the 5 by 3 bitmap all channels stay within 0 to 255: (4, 2) gives 160, 120, 160. Red tells
// the columns apart and green the rows, so a flipped or shifted picture shows.
ColorValue bitmapColor(int x, int y) {
    return colorValue(x * 40, y * 60, 200 - x * 10);
}

// Five 24-bit pixels take 15 bytes, so each row of the file needs one byte of padding.
QByteArray bitmapBytes() {
    Picture picture(5, 3, 24);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, bitmapColor(x, y));
    return bmpBytesOf(picture);
}

// The picture in SOURCE before the open: something none of the files are.
Picture previousSource() {
    Picture picture(3, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, colorValue(1, 2, 3 + x + y));
    return picture;
}

// Sizes are compared first, so the loop never asks b for a pixel outside it. Pictures of different
// depth count as different even where their colours agree.
bool samePixels(const Picture& a, const Picture& b) {
    if (a.width() != b.width() || a.height() != b.height() || a.bitsPerPixel() != b.bitsPerPixel())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            if (a.pixel(x, y) != b.pixel(x, y)) return false;
    return true;
}

Picture decodeJpegBytes(const QByteArray& bytes) {
    return jpegPictureOf(bytes);
}

// The cases pin down how a path picks its branches. An extension counts anywhere in the path,
// folders included, but just in all lower or all upper case. JPEG runs before bitmap, and a
// failure does not stop the second: notes.jpg.bmp gives the JPEG message and then the bitmap one,
// while scans.bmp/face.jpg fails as a bitmap and still opens as a JPEG. A path that matches
// nothing gets FormatMessage, without the prefix.
std::vector<PathCase> pathCases() {
    // The temporary folder does not exist yet when the table is built, so the mark stays in the
    // text until the test puts the path in.
    const QString cannotOpen = Prefix + QStringLiteral("Cannot open file %path");
    return {
        {"colour_jpg", "photo.jpg", Content::ColourJpeg, {}, Outcome::ColourJpeg},
        {"upper_case_JPG", "photo.JPG", Content::ColourJpeg, {}, Outcome::ColourJpeg},
        {"jpeg", "photo.jpeg", Content::ColourJpeg, {}, Outcome::ColourJpeg},
        {"upper_case_JPEG", "photo.JPEG", Content::ColourJpeg, {}, Outcome::ColourJpeg},
        {"mixed_case_Jpg_matches_nothing",
         "photo.Jpg",
         Content::ColourJpeg,
         {FormatMessage},
         Outcome::Unchanged},
        {"grayscale_jpg", "grey.jpg", Content::GrayJpeg, {}, Outcome::GrayJpeg},
        {"bmp", "picture.bmp", Content::Bitmap, {}, Outcome::Bitmap},
        {"upper_case_BMP", "picture.BMP", Content::Bitmap, {}, Outcome::Bitmap},
        {"mixed_case_Bmp_matches_nothing",
         "picture.Bmp",
         Content::Bitmap,
         {FormatMessage},
         Outcome::Unchanged},
        {"no_extension", "picture", Content::Bitmap, {FormatMessage}, Outcome::Unchanged},
        {"jpg_inside_folder_named_scans_bmp",
         "scans.bmp/face.jpg",
         Content::ColourJpeg,
         {Prefix + NotValid},
         Outcome::ColourJpeg},
        {"bitmap_named_old_jpeg_bmp",
         "old.jpeg.bmp",
         Content::Bitmap,
         {Prefix + NotJpeg},
         Outcome::Bitmap},
        {"text_inside_folder_named_pics_jpg",
         "pics.jpg/notes.txt",
         Content::Text,
         {Prefix + NotJpeg},
         Outcome::Unchanged},
        {"text_named_notes_jpg_bmp",
         "notes.jpg.bmp",
         Content::Text,
         {Prefix + NotJpeg, Prefix + NotValid},
         Outcome::Unchanged},
        {"empty_blank_bmp", "blank.bmp", Content::Empty, {}, Outcome::Empty},
        {"missing_bmp", "missing.bmp", Content::None, {cannotOpen}, Outcome::Unchanged},
        {"missing_jpg_bmp",
         "missing.jpg.bmp",
         Content::None,
         {cannotOpen, cannotOpen},
         Outcome::Unchanged},
        {"folder_named_like_a_bitmap",
         "album.bmp",
         Content::None,
         {cannotOpen},
         Outcome::Unchanged},
    };
}

class OpenPicture : public ::testing::TestWithParam<PathCase> {};

TEST_P(OpenPicture, RunsTheBranchesThePathNames) {
    const PathCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(c.relativePath);
    // Some cases lie in a folder of their own, such as pics.jpg, which must exist before the file
    // can be written.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    // Kept until the end, since the JPEG outcomes decode the same bytes again for comparison.
    const QByteArray colour = colourJpegBytes(), gray = grayJpegBytes(), bitmap = bitmapBytes();
    switch (c.content) {
    case Content::ColourJpeg:
        ASSERT_TRUE(writeAllBytes(path, colour));
        break;
    case Content::GrayJpeg:
        ASSERT_TRUE(writeAllBytes(path, gray));
        break;
    case Content::Bitmap:
        ASSERT_TRUE(writeAllBytes(path, bitmap));
        break;
    case Content::Text:
        ASSERT_TRUE(writeAllBytes(path, "Buy paint: red, ochre, blue.\n"));
        break;
    case Content::Empty:
        ASSERT_TRUE(writeAllBytes(path, QByteArray()));
        break;
    case Content::None:
        // Here the name exists but is a folder; the other None cases leave the path without
        // anything.
        if (c.relativePath.endsWith(QLatin1String("album.bmp"))) {
            ASSERT_TRUE(QDir().mkpath(path));
        }
        break;
    }

    // The copy shares its pixels with source, so sharing afterwards proves that the source was not
    // even replaced by an equal picture.
    const Picture before = previousSource();
    Picture source = before;
    int notifications = 0;
    // Set after the assignment, so that just the changes made by the open are counted.
    source.setOnChange([&] { ++notifications; });
    QStringList shown;
    openPicture(path, source, OpenSettings{}, [&](const QString& m) { shown.append(m); });

    QStringList expected;
    // replace() edits in place, so it works on a copy of the case's message.
    for (const QString& m : c.messages)
        expected.append(QString(m).replace(QLatin1String("%path"), path));
    EXPECT_EQ(shown, expected);

    switch (c.outcome) {
    case Outcome::Unchanged:
        EXPECT_TRUE(source.sharesPixelsWith(before)) << "the source was replaced";
        EXPECT_EQ(notifications, 0);
        break;
    case Outcome::ColourJpeg:
        EXPECT_EQ(source.bitsPerPixel(), 24);
        EXPECT_TRUE(samePixels(source, decodeJpegBytes(colour)));
        EXPECT_EQ(notifications, 1);
        break;
    case Outcome::GrayJpeg:
        EXPECT_EQ(source.bitsPerPixel(), 8);
        EXPECT_TRUE(samePixels(source, decodeJpegBytes(gray)));
        EXPECT_EQ(notifications, 1);
        break;
    case Outcome::Bitmap:
        EXPECT_EQ(source.bitsPerPixel(), 24);
        // The sizes are asserted, which ends the test before the loop could ask for pixels that
        // are not there.
        ASSERT_EQ(source.width(), 5);
        ASSERT_EQ(source.height(), 3);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(source.pixel(x, y), bitmapColor(x, y));
        EXPECT_EQ(notifications, 1);
        break;
    // A file of no bytes is no error: it replaces the source with a picture of 0 by 0.
    case Outcome::Empty:
        EXPECT_EQ(source.width(), 0);
        EXPECT_EQ(source.height(), 0);
        EXPECT_EQ(notifications, 1);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Paths, OpenPicture, ::testing::ValuesIn(pathCases()), caseName);

TEST(OpenPictureSettings, EightBitDisplayGivesColourJpegsAPalette) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("photo.jpg");
    ASSERT_TRUE(writeAllBytes(path, colourJpegBytes()));
    Picture source;
    QStringList shown;
    // The true here is the one difference from the default settings, under which the same bytes
    // open at 24 bits.
    openPicture(path, source, OpenSettings{true}, [&](const QString& m) { shown.append(m); });
    EXPECT_TRUE(shown.isEmpty());
    EXPECT_EQ(source.bitsPerPixel(), 8);
    EXPECT_LE(source.palette().size(), 236);
}

// The window program says nothing of what the readers warn about: a cut
// file opens at its full size, without a message.
TEST(OpenPictureSettings, ACutFileOpensWithoutAMessage) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("cut.jpg");
    const QByteArray whole = colourJpegBytes();
    // FFDA is the JPEG start-of-scan marker. What comes before it, the picture's size included,
    // has to survive the cut.
    const qsizetype scan = whole.indexOf(QByteArray::fromHex("FFDA"));
    ASSERT_GT(scan, 0);
    // Keeps the headers and two fifths of the rest: with the marker at 600 in 1000 bytes, 600 +
    // 400 * 2 / 5 = 760 bytes are written.
    ASSERT_TRUE(writeAllBytes(path, whole.left(scan + (whole.size() - scan) * 2 / 5)));
    Picture source;
    QStringList shown;
    openPicture(path, source, OpenSettings{}, [&](const QString& m) { shown.append(m); });
    EXPECT_TRUE(shown.isEmpty()) << shown.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(source.width(), 24);
    EXPECT_EQ(source.height(), 16);
}

// The messages come without the prefix here, as openPicture is what puts it in front.
TEST(ReadPictureFile, ReadsAsTheBranchDoesAndNamesTheMissingFile) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("x.bmp");
    ASSERT_TRUE(writeAllBytes(path, bitmapBytes()));
    const Picture picture = readPictureFile(path, PictureFileKind::Bitmap, OpenSettings{});
    // The corner furthest from the origin, so a wrong row order or row length would show.
    EXPECT_EQ(picture.pixel(4, 2), bitmapColor(4, 2));
    // A bitmap read as JPEG.
    EXPECT_EQ(thrownMessage([&] { readPictureFile(path, PictureFileKind::Jpeg, OpenSettings{}); }),
              NotJpeg);
    const QString missing = dir.filePath("gone.jpg");
    EXPECT_EQ(
        thrownMessage([&] { readPictureFile(missing, PictureFileKind::Jpeg, OpenSettings{}); }),
        QStringLiteral("Cannot open file %1").arg(missing));
}

} // namespace
