// A photo's metadata through findedges as the tools that read it see it:
// exiftool finds the input's XMP, IPTC, comment, EXIF (its maker's note
// decoded) and profile in each output as far as the format carries them,
// and none of exiftool, pngcheck, tiffinfo and djpeg has a word to say
// about the outputs' metadata; a hostile block is left out with a warning.
// Each check is skipped where its tool is not installed.
#include "CliTestSupport.h"
#include "EncodedFiles.h"
#include "ExifBlock.h"
#include "PictureFiles.h"
#include "ReadTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

using namespace cli_test;
using namespace encoded;

namespace {

class CliPhotoMetadata : public CliFiles {};

struct ToolRun {
    bool found = false;
    int exitCode = -1;
    QString out, err;
};

ToolRun runTool(const QString& name, const QStringList& args) {
    ToolRun r;
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty()) return r;
    r.found = true;
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromUtf8(p.readAllStandardOutput());
    r.err = QString::fromUtf8(p.readAllStandardError());
    return r;
}

QByteArray app13(const std::vector<std::uint8_t>& iptc) {
    QByteArray m("Photoshop 3.0\0"
                 "8BIM\x04\x04\0\0",
                 22);
    appendBig32(m, std::uint32_t(iptc.size()));
    m.append(reinterpret_cast<const char*>(iptc.data()), qsizetype(iptc.size()));
    if (m.size() % 2 != 0) m.append('\0');
    return m;
}

QByteArray photoWithEverything() {
    JpegEncoding e;
    e.exif = cameraExifBlock(6);
    e.icc = iccProfile('T');
    const std::string xmp = xmpPacket();
    e.markers = {{JPEG_APP0 + 1, QByteArray("http://ns.adobe.com/xap/1.0/\0", 29) +
                                     QByteArray::fromStdString(xmp)},
                 {JPEG_APP0 + 13, app13(iptcRecord())},
                 {JPEG_COM, QByteArray("taken at the lake")}};
    return encodeJpeg(32, 24, smoothSamples(32, 24, 3), e);
}

TEST_F(CliPhotoMetadata, ExiftoolFindsWhatEachFormatCarries) {
    const QString photo = file(QStringLiteral("photo.jpg"), photoWithEverything());
    struct Expected {
        const char* name;
        QStringList lines;
        QStringList absent;
    };
    const QStringList everywhere{
        "[IFD0]          Make                            : Canon",
        "[IFD0]          Orientation                     : Rotate 90 CW",
        "[ExifIFD]       DateTimeOriginal                : 2026:12:31 12:00:00",
        QString("[Canon]         OwnerName                       : ") + CameraBlock::Owner,
        "[XMP-xmp]       Rating                          : 4",
        "[XMP-dc]        Creator                         : Ann Example",
        "[ICC-header]    ProfileClass                    : Display Device Profile"};
    const QStringList iptc{"[IPTC]          Keywords                        : edges, colour",
                           "[IPTC]          CopyrightNotice                 : (c) Ann Example"};
    const Expected outputs[] = {
        // A JPEG has a thumbnail of the edges in place of the camera's;
        // the others have none.
        {"out.jpg",
         everywhere + iptc +
             QStringList{"Comment                         : taken at the lake",
                         "[IFD1]          ThumbnailImage                  : (Binary data"},
         {}},
        {"out.png",
         everywhere +
             QStringList{"[PNG]           Comment                         : taken at the lake"},
         {"[IFD1]"}},
        {"out.tif", everywhere + iptc, {"[IFD1]"}},
        {"out.webp", everywhere, {"[IFD1]", "[IPTC]"}},
    };
    for (const Expected& expected : outputs) {
        SCOPED_TRACE(expected.name);
        const QString out = path(QString::fromLatin1(expected.name));
        const RunResult run = runFindEdges({photo, out});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        EXPECT_TRUE(run.err.isEmpty()) << run.err.toStdString();
        const ToolRun tags =
            runTool("exiftool", {"-a", "-G1", "-s", "-warning", "-error", "-all", out});
        if (!tags.found) GTEST_SKIP() << "exiftool is not installed";
        ASSERT_EQ(tags.exitCode, 0) << tags.err.toStdString();
        for (const QString& line : expected.lines)
            EXPECT_TRUE(tags.out.contains(line)) << line.toStdString() << "\n"
                                                 << tags.out.toStdString();
        for (const QString& absent : expected.absent)
            EXPECT_FALSE(tags.out.contains(absent)) << tags.out.toStdString();
        EXPECT_FALSE(tags.out.contains("Warning")) << tags.out.toStdString();
        EXPECT_FALSE(tags.out.contains("Error")) << tags.out.toStdString();
    }
    // From the TIFF on, the maker's note still reads right: its offsets
    // count from the TIFF header, which the file's own is now.
    for (const char* name : {"again.jpg", "again.png", "again.tif"}) {
        SCOPED_TRACE(name);
        const QString out = path(QString::fromLatin1(name));
        ASSERT_EQ(runFindEdges({path(QStringLiteral("out.tif")), out}).exitCode, 0);
        const ToolRun tags = runTool("exiftool", {"-a", "-G1", "-s", "-Canon:all", out});
        EXPECT_TRUE(tags.out.contains(
            QString("[Canon]         OwnerName                       : ") + CameraBlock::Owner))
            << tags.out.toStdString();
    }
}

TEST_F(CliPhotoMetadata, TheLibrariesToolsFindNothingWrong) {
    const QString photo = file(QStringLiteral("photo.jpg"), photoWithEverything());
    // And a hostile one: an EXIF marker with no TIFF structure in it, and
    // a profile whose header is none.
    JpegEncoding hostile;
    hostile.exif = QByteArray("not a TIFF structure at all");
    hostile.icc = QByteArray(300, 'x');
    const QString bad =
        file(QStringLiteral("bad.jpg"), encodeJpeg(32, 24, smoothSamples(32, 24, 3), hostile));
    for (const QString& input : {photo, bad}) {
        for (const char* ending : {".jpg", ".png", ".tif"}) {
            const QString out = path(QFileInfo(input).baseName() + QLatin1String("-out") + ending);
            SCOPED_TRACE(out.toStdString());
            const RunResult run = runFindEdges({input, out});
            ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
            if (input == bad) {
                EXPECT_TRUE(run.err.contains("the EXIF block is left out"))
                    << run.err.toStdString();
                EXPECT_TRUE(run.err.contains("the ICC profile is left out"))
                    << run.err.toStdString();
            }
            ToolRun check;
            if (QString(ending) == ".jpg") {
                check = runTool("djpeg", {"-outfile", "/dev/null", out});
            } else if (QString(ending) == ".png") {
                check = runTool("pngcheck", {"-q", out});
            } else {
                check = runTool("tiffinfo", {out});
                check.out.clear();
            }
            if (check.found) {
                EXPECT_EQ(check.exitCode, 0) << check.out.toStdString() << check.err.toStdString();
                EXPECT_TRUE(check.err.isEmpty() && check.out.isEmpty())
                    << check.out.toStdString() << check.err.toStdString();
            }
            const ToolRun exiftool = runTool("exiftool", {"-a", "-warning", "-error", out});
            if (exiftool.found) {
                EXPECT_TRUE(exiftool.out.isEmpty()) << exiftool.out.toStdString();
            }
        }
    }
}

TEST_F(CliPhotoMetadata, StripLeavesAllOfItBehind) {
    const QString photo = file(QStringLiteral("photo.jpg"), photoWithEverything());
    for (const char* ending : {".jpg", ".png", ".tif", ".webp"}) {
        SCOPED_TRACE(ending);
        const QString out = path(QLatin1String("stripped") + ending);
        const RunResult run = runFindEdges({QStringLiteral("--strip"), photo, out});
        ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
        const FileFormat* format = formatOfName(out.toStdString());
        ASSERT_NE(format, nullptr);
        const RowsRead back = readRows(readAllBytes(out), format->read);
        const PictureMetadata* m = back.format.metadata.get();
        if (!m) continue;
        // A TIFF's own orientation tag (1, as the writer puts it) reads as
        // a block of that alone; nothing of the photo's.
        const exif::Directories d = exif::parseBlock(m->exif.data(), m->exif.size());
        EXPECT_TRUE(d.exif.empty() && d.gps.empty());
        for (const exif::Entry& e : d.main)
            EXPECT_EQ(e.tag, exif::OrientationTag);
        EXPECT_TRUE(m->xmp.empty());
        EXPECT_TRUE(m->iptc.empty());
        EXPECT_TRUE(m->icc.empty());
        EXPECT_TRUE(m->texts.empty());
    }
}

// A PNG made here chunk by chunk: an 8 x 8 grey RGB picture and an iCCP
// chunk of the profile, so that a profile larger than libpng's own writer
// takes can be tried.
QByteArray pngWithProfile(const QByteArray& profile) {
    using encoded::deflated, encoded::pngChunk;
    QByteArray header;
    appendBig32(header, 8), appendBig32(header, 8);
    header.append(QByteArray::fromHex("0802000000"));
    QByteArray rows;
    for (int y = 0; y < 8; ++y)
        rows.append('\0').append(QByteArray(24, char(128)));
    return encoded::PngSignature + pngChunk("IHDR", header) +
           pngChunk("iCCP", QByteArray("ICC profile\0\0", 13) + deflated(profile)) +
           pngChunk("IDAT", deflated(rows)) + pngChunk("IEND", {});
}

TEST_F(CliPhotoMetadata, AProfileLargerThanAJpegHoldsIsLeftOutOfItAlone) {
    // Past what 255 APP2 markers hold, within what a PNG's iCCP takes:
    // zeros after a sound header, so that the file is small.
    const qsizetype bytes = 16720000;
    QByteArray profile = iccProfile('B');
    profile.resize(bytes, '\0');
    putBig32(profile, 0, std::uint32_t(bytes));
    const QString input = file(QStringLiteral("large-profile.png"), pngWithProfile(profile));

    const QString jpeg = path(QStringLiteral("out.jpg"));
    const RunResult toJpeg = runFindEdges({input, jpeg});
    ASSERT_EQ(toJpeg.exitCode, 0) << toJpeg.err.toStdString();
    EXPECT_TRUE(toJpeg.err.contains("the ICC profile is left out: it has 16720000 bytes, and a "
                                    "JPEG file carries at most 16707345"))
        << toJpeg.err.toStdString();
    EXPECT_TRUE(jpegMarkers(readAllBytes(jpeg)).icc.isEmpty());
    const ToolRun djpeg = runTool("djpeg", {"-outfile", "/dev/null", jpeg});
    if (djpeg.found) {
        EXPECT_TRUE(djpeg.err.isEmpty()) << djpeg.err.toStdString();
    }

    const QString png = path(QStringLiteral("out.png"));
    const RunResult toPng = runFindEdges({input, png});
    ASSERT_EQ(toPng.exitCode, 0) << toPng.err.toStdString();
    EXPECT_TRUE(toPng.err.isEmpty()) << toPng.err.toStdString();
    // Read back by the program's reader: libpng's own limits for a reader
    // refuse a profile this large.
    const RowsRead back = readRows(readAllBytes(png), fileFormat(FormatId::Png).read);
    ASSERT_TRUE(back.format.metadata);
    EXPECT_TRUE(back.format.metadata->icc ==
                std::vector<std::uint8_t>(profile.begin(), profile.end()));
}

} // namespace
