// One picture from file to file: the pictures written, the open's messages
// word for word, the exit status, and the output left alone on failure.
#include "CaseNames.h"
#include "CaughtSave.h"
#include "CliTestSupport.h"

#include <QTemporaryDir>
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

using namespace cli_test;

namespace {

// Expected when neither the name nor the first bytes lead to a reader: text in a .gif, and text or
// nothing at all on standard input.
const QString FormatMessage =
    message(QStringLiteral("Please open a valid bitmap .BMP or .JPEG /JPG file"));
// Opens the messages about an input that could not be read. The reason is appended directly, hence
// the trailing space. Errors about the output are built with message() alone, so the two kinds can
// be told apart in the expected lines.
const QString Prefix = message(QStringLiteral("Please use valid pictures with valid filenames "));

// libjpeg's message code, with the library's own words after it.
QString jpegMessage(int code, const char* text) {
    // Both arg calls act on the literal alone, not on Prefix. The code goes in first and the text
    // last, so a percent sign in the library's text is not taken for a place to fill.
    return Prefix + QStringLiteral("JPEG error #%1: %2").arg(code).arg(QString::fromUtf8(text));
}
// 0x54 0x68 are the letters "Th", the first two bytes of the "These are my notes." text that the
// failing inputs hold. Changing that text means changing this line and the TIFF number below.
const char* const NotesAreNoJpeg = "Not a JPEG file: starts with 0x54 0x68";
// Built from Prefix during static initialisation, which runs in order of definition within a file,
// so Prefix has to stay above it.
const QString NotValid = Prefix + QStringLiteral("Bitmap image is not valid");

// Adds nothing to CliFiles but a suite name of its own, and serves as the base of the
// parameterised fixtures below.
class CliSingleRun : public CliFiles {};

TEST_F(CliSingleRun, NoEdgesCopiesABitmapByteForByte) {
    // The same bytes serve as input and as expected output. That works because bmpBytesOf lays a
    // bitmap out just as the program writes one; other layouts come out rewritten, as the last
    // test in the file shows.
    const QByteArray bytes = bmpBytesOf(scene());
    const QString in = file(QStringLiteral("in.bmp"), bytes);
    const RunResult run =
        runFindEdges({QStringLiteral("--no-edges"), in, path(QStringLiteral("out.bmp"))});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    // Without --verbose a successful run prints nothing, not even the source line.
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(readAllBytes(path(QStringLiteral("out.bmp"))), bytes);
}

// Goes from bitmap to JPEG and back, comparing each file with what the helpers produce from the
// same picture, so neither step is judged by the program's own output.
TEST_F(CliSingleRun, ConvertsToJpegAndBackAsTheSavesWould) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const QString jpeg = path(QStringLiteral("mid.jpg"));
    const QString back = path(QStringLiteral("back.bmp"));

    // --subsample on: the window program's JPEG, byte for byte.
    ASSERT_EQ(
        runFindEdges({QStringLiteral("--subsample=on"), QStringLiteral("--no-edges"), in, jpeg})
            .exitCode,
        0);
    // Checked before the way back, so a wrong JPEG shows up here and not only as a wrong bitmap
    // later.
    EXPECT_EQ(readAllBytes(jpeg), jpegBytesOf(picture));

    const RunResult run = runFindEdges({QStringLiteral("--no-edges"), jpeg, back});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    // JPEG loses detail, so the bitmap is compared with the decoded JPEG rather than with the
    // picture the test began with.
    EXPECT_EQ(readAllBytes(back), bmpBytesOf(jpegPictureOf(jpegBytesOf(picture))));
}

TEST_F(CliSingleRun, IndexedBitmapIsReportedAsOpenedAndWrittenAs24Bits) {
    const QByteArray bytes = indexedBmp(7, 5);
    const QString in = file(QStringLiteral("four.bmp"), bytes);
    const RunResult run = runFindEdges({QStringLiteral("--verbose"), QStringLiteral("--no-edges"),
                                        in, path(QStringLiteral("out.bmp"))});
    EXPECT_EQ(run.exitCode, 0);
    // The last number is the depth of the bitmap as it was opened, 8 here, although the file
    // written has 24 bits per pixel. Files with 24 bits give "24" in the same place.
    EXPECT_EQ(run.out, QByteArray("source 7x5 8\n"));
    // The expected bytes come from decoding the indexed file and saving it afresh, since the
    // input's own bytes cannot match a 24-bit output.
    EXPECT_EQ(readAllBytes(path(QStringLiteral("out.bmp"))), bmpBytesOf(bmpPictureOf(bytes)));
}

TEST_F(CliSingleRun, WorksInPlace) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("same.bmp"), bmpBytesOf(picture));
    EXPECT_EQ(runFindEdges({in, in}).exitCode, 0);
    // No --depth is given, so the pass runs at its default of 49.
    EXPECT_EQ(readAllBytes(in), bmpBytesOf(edgesOf(picture, 49)));
    // The folder must hold the one file and nothing else, which also shows that no temporary file
    // stays behind.
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("same.bmp")});
}

// A file with a second name is written into rather than replaced, so both
// names keep showing one file; the picture is still read whole from the
// file as it was, not from what is being written into it.
TEST_F(CliSingleRun, WorksInPlaceOnAFileWithAnotherName) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("same.bmp"), bmpBytesOf(picture));
    const QString other = path(QStringLiteral("other.bmp"));
    // A hard link gives the same file a second name. It is asserted because without it the run
    // would merely repeat the test above.
    ASSERT_EQ(::link(QFile::encodeName(in).constData(), QFile::encodeName(other).constData()), 0);
    const RunResult run = runFindEdges({in, in});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    EXPECT_EQ(readAllBytes(in), bmpBytesOf(edgesOf(picture, 49)));
    // This is the check that tells the two ways of saving apart: had a new file been moved over
    // same.bmp, other.bmp would still show the old picture.
    EXPECT_EQ(readAllBytes(other), bmpBytesOf(edgesOf(picture, 49)));
    EXPECT_EQ(namesIn(dir.path()),
              (QStringList{QStringLiteral("other.bmp"), QStringLiteral("same.bmp")}));
}

// ---- the edge pass at each depth -------------------------------------------

struct DepthCase : NamedCase<DepthCase> {
    // Words put in front of the input and output; empty when the default depth is under test.
    QStringList options;
    // The depth the run should end up using, which is not always the first one in the options:
    // "--depth 7 --depth 20" expects 20.
    int depth;
};

// Runs the one test body below once per DepthCase, with the folder and file helpers inherited from
// CliSingleRun.
class CliDepths : public CliSingleRun, public ::testing::WithParamInterface<DepthCase> {};

TEST_P(CliDepths, OutputIsTheEdgePassAtThatDepth) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const QString out = path(QStringLiteral("out.bmp"));
    const RunResult run = runFindEdges(GetParam().options + QStringList{in, out});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    const QByteArray written = readAllBytes(out);
    // The expected picture comes from the test's own edge pass. The comparison after it needs some
    // other depth than the case's own: 49 for the cases at 0, 12, 20 and 100, and 48 for the
    // default case, which is itself at 49.
    EXPECT_EQ(written, bmpBytesOf(edgesOf(picture, GetParam().depth)));
    // The depths give different pictures, so the right depth was used.
    EXPECT_NE(written, bmpBytesOf(edgesOf(picture, GetParam().depth == 49 ? 48 : 49)));
}

// Zero shows that an explicit 0 is not mistaken for "no depth given", which would yield 49.
// LastOneCounts gives the option twice and expects the later value. Synced expects the same bytes
// as Twelve, so --sync must not change the picture.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliDepths,
    ::testing::Values(DepthCase{"Default", {}, 49}, DepthCase{"Zero", {"--depth", "0"}, 0},
                      DepthCase{"Twelve", {"--depth", "12"}, 12},
                      DepthCase{"WithEquals", {"--depth=100"}, 100},
                      DepthCase{"LastOneCounts", {"--depth", "7", "--depth", "20"}, 20},
                      DepthCase{"Synced", {"--sync", "--depth", "12"}, 12}),
    caseName);

// Options are accepted behind the file names too: "in out --depth 5" must not be read as four
// operands, nor fall back to 49.
TEST_F(CliSingleRun, DepthAfterTheOperandsCounts) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const QString out = path(QStringLiteral("out.bmp"));
    ASSERT_EQ(runFindEdges({in, out, QStringLiteral("--depth"), QStringLiteral("5")}).exitCode, 0);
    EXPECT_EQ(readAllBytes(out), bmpBytesOf(edgesOf(picture, 5)));
}

TEST_F(CliSingleRun, DepthTwoFiftyFiveLeavesOnlyWhatLastEdgeColorCanMark) {
    // A uniform dark picture: no neighbour comparison can hold at 255.
    const Picture picture = test_pictures::uniform(9, 6, {10, 20, 30});
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const QString out = path(QStringLiteral("out.bmp"));
    ASSERT_EQ(runFindEdges({QStringLiteral("--depth"), QStringLiteral("255"), in, out}).exitCode,
              0);
    // Taken from edgesOf rather than written out as a blank picture, so marks that come about
    // without a neighbour comparison are expected as well.
    EXPECT_EQ(readAllBytes(out), bmpBytesOf(edgesOf(picture, 255)));
}

// ---- which format the output takes -----------------------------------------

enum class Written { Bmp, Jpeg, Png, Tiff, Webp, UsageError };

struct OutputCase : NamedCase<OutputCase> {
    // File name inside the test's folder; its ending is what the case is about.
    const char* output;
    // Words that go before the operands, used by the cases where an option agrees or clashes with
    // the name.
    QStringList options;
    // The format the file should have, or UsageError when the command line is to be refused.
    Written written;
};

class CliOutputFormat : public CliSingleRun, public ::testing::WithParamInterface<OutputCase> {};

// The output's name gives its format, whatever its letter case; a name
// that gives none is refused before anything is read or written.
TEST_P(CliOutputFormat, FollowsTheEndOfTheName) {
    const OutputCase& c = GetParam();
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const QString out = path(QString::fromUtf8(c.output));
    const RunResult run = runFindEdges(c.options + QStringList{in, out});
    const Picture expected = edgesOf(picture, 49);
    // UsageError returns from inside the switch because it expects a different exit status and no
    // output. The other cases compare the file's bytes and then fall out to the shared checks that
    // the run succeeded quietly.
    switch (c.written) {
    case Written::UsageError:
        // A refused command line ends with 2, while inputs that cannot be read and outputs that
        // cannot be written end with 1.
        EXPECT_EQ(run.exitCode, 2);
        // Only the start is compared, since the rest of the message differs between an unknown
        // ending and an option that contradicts the name.
        EXPECT_TRUE(run.err.startsWith("findedges: OUTPUT '")) << run.err.toStdString();
        EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("in.bmp")});
        return;
    case Written::Bmp:
        EXPECT_EQ(readAllBytes(out), bmpBytesOf(expected));
        break;
    case Written::Jpeg:
        // This is jpegWith because no --subsample option is passed. The runs given --subsample=on
        // are the ones compared with the bytes of jpegBytesOf or pictureFileBytes.
        EXPECT_EQ(readAllBytes(out), jpegWith(expected));
        break;
    case Written::Png:
        EXPECT_EQ(readAllBytes(out), pictureFileBytes(expected, FormatId::Png));
        break;
    case Written::Tiff:
        EXPECT_EQ(readAllBytes(out), pictureFileBytes(expected, FormatId::Tiff));
        break;
    case Written::Webp:
        EXPECT_EQ(readAllBytes(out), pictureFileBytes(expected, FormatId::Webp));
        break;
    }
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QByteArray());
}

// An option may repeat what the name says, as in out.png with "--format png", but may not
// contradict it: --jpeg with out.bmp and --format=bmp with out.jpg are both refused rather than
// one winning. In out.jpeg.bmp the earlier ending has no say.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliOutputFormat,
    ::testing::Values(
        OutputCase{"Bmp", "out.bmp", {}, Written::Bmp},
        OutputCase{"BmpUpperCase", "out.BMP", {}, Written::Bmp},
        OutputCase{"Jpg", "out.jpg", {}, Written::Jpeg},
        OutputCase{"JpegUpperCase", "out.JPEG", {}, Written::Jpeg},
        OutputCase{"JpgMixedCase", "out.Jpg", {}, Written::Jpeg},
        OutputCase{"Png", "out.png", {}, Written::Png},
        OutputCase{"PngUpperCase", "out.PNG", {}, Written::Png},
        OutputCase{"OnlyTheLastEndingCounts", "out.jpeg.bmp", {}, Written::Bmp},
        OutputCase{"FormatAgreeingWithTheName", "out.png", {"--format", "png"}, Written::Png},
        OutputCase{"Tif", "out.tif", {}, Written::Tiff},
        OutputCase{"TiffUpperCase", "out.TIFF", {}, Written::Tiff},
        OutputCase{"Webp", "out.webp", {}, Written::Webp},
        OutputCase{"WebpMixedCase", "out.WebP", {"--format", "webp"}, Written::Webp},
        OutputCase{"Gif", "out.gif", {}, Written::UsageError},
        OutputCase{"NoEnding", "out", {}, Written::UsageError},
        OutputCase{"JpegOptionAgainstABmpName", "out.bmp", {"--jpeg"}, Written::UsageError},
        OutputCase{"FormatAgainstTheName", "out.jpg", {"--format=bmp"}, Written::UsageError}),
    caseName);

// ---- inputs that are not read ----------------------------------------------

struct FailingInput : NamedCase<FailingInput> {
    // The input's path in the test's folder, and what is put there (nothing
    // for a null content).
    const char* input;
    // Called when the test runs. A null function and a function returning no bytes are different
    // cases: Missing leaves the path absent, while EmptyJpeg puts a file of 0 bytes there.
    std::function<QByteArray()> content;
    // Messages; "%1" stands for the input's full path.
    QStringList messages;
};

class CliFailingInputs : public CliSingleRun, public ::testing::WithParamInterface<FailingInput> {};

// Each case gives the run an input it cannot read and an output that already exists, then checks
// the exact messages and that the old output came through unchanged.
TEST_P(CliFailingInputs, PrintTheOpensMessagesAndLeaveTheOutputAlone) {
    const FailingInput& c = GetParam();
    const QString in = path(QString::fromUtf8(c.input));
    // Only a non-null content creates the file, so the Missing case really has nothing at its
    // path.
    if (c.content) file(QString::fromUtf8(c.input), c.content());
    const QByteArray before("the output as it was");
    // The output gets a folder of its own, so the listing at the end shows just the output and
    // whatever a save might have left beside it, without the input.
    const QString out = file(QStringLiteral("out/result.bmp"), before);

    const RunResult run = runFindEdges({QStringLiteral("--verbose"), in, out});
    EXPECT_EQ(run.exitCode, 1);
    // Even with --verbose no source line appears, because the picture was not opened.
    EXPECT_EQ(run.out, QByteArray());
    QStringList expected;
    // Messages without a place for the path are taken as they are: QString::arg on a string with
    // no marker would log a warning of its own.
    for (const QString& m : c.messages)
        expected.append(m.contains(QLatin1String("%1")) ? m.arg(in) : m);
    // The lists are compared in order, which matters for notes.jpg.bmp: the JPEG message must come
    // before the bitmap one.
    EXPECT_EQ(linesOf(run.err), expected);
    EXPECT_EQ(readAllBytes(out), before);
    EXPECT_EQ(namesIn(path(QStringLiteral("out"))), QStringList{QStringLiteral("result.bmp")});
}

// The TIFF number is again the letters "Th", read low byte first: 0x68 * 256 + 0x54 = 26624 + 84 =
// 26708, or 0x6854. In pics.jpg/notes.txt it is the folder's name that sends the text to the JPEG
// reader, and notes.jpg.bmp is tried as both formats, hence two messages. The cut bitmap stops at
// 30 bytes, short of the 54 that come before the pixels.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliFailingInputs,
    ::testing::Values(
        FailingInput{"NoLiteral",
                     "picture.gif",
                     [] { return QByteArray("These are my notes.\n"); },
                     {FormatMessage}},
        FailingInput{"TextNamedPng",
                     "picture.png",
                     [] { return QByteArray("These are my notes.\n"); },
                     {Prefix + QStringLiteral("PNG error: Not a PNG file")}},
        FailingInput{"TextNamedWebp",
                     "picture.WebP",
                     [] { return QByteArray("These are my notes.\n"); },
                     {Prefix + QStringLiteral("WebP error: the file is not a WebP file")}},
        FailingInput{"TextNamedTiff",
                     "scan.TIF",
                     [] { return QByteArray("These are my notes.\n"); },
                     {Prefix + QStringLiteral("TIFF error: Not a TIFF or MDI file, bad magic "
                                              "number 26708 (0x6854)")}},
        FailingInput{"Missing",
                     "absent.bmp",
                     nullptr,
                     {Prefix + QStringLiteral("Cannot open file %1: No such file or directory")}},
        FailingInput{"TextNamedBoth",
                     "notes.jpg.bmp",
                     [] { return QByteArray("These are my notes.\n"); },
                     {jpegMessage(JERR_NO_SOI, NotesAreNoJpeg), NotValid}},
        FailingInput{"TextInAJpegFolder",
                     "pics.jpg/notes.txt",
                     [] { return QByteArray("These are my notes.\n"); },
                     {jpegMessage(JERR_NO_SOI, NotesAreNoJpeg)}},
        FailingInput{"EmptyJpeg",
                     "blank.jpg",
                     [] { return QByteArray(); },
                     {jpegMessage(JERR_INPUT_EMPTY, "Empty input file")}},
        FailingInput{"BitmapEndsInItsHeader",
                     "cut.bmp",
                     [] { return bmpBytesOf(scene()).left(30); },
                     {Prefix + QStringLiteral("Stream read error")}}),
    caseName);

// A folder exists and has a fitting name, so the failure has to come from opening it, and the
// reason must differ from that of a missing file.
TEST_F(CliSingleRun, AFolderNamedLikeABitmapCannotBeOpened) {
    const QString in = path(QStringLiteral("folder.bmp"));
    ASSERT_TRUE(QDir().mkpath(in));
    const RunResult run = runFindEdges({in, path(QStringLiteral("out.bmp"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(linesOf(run.err),
              QStringList{Prefix + QStringLiteral("Cannot open file %1: Is a directory").arg(in)});
    // No output may be left under the requested name once the open has failed.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("out.bmp"))));
}

// ---- what the first bytes say ----------------------------------------------

struct ContentsCase : NamedCase<ContentsCase> {
    // Path inside the test's folder; it may include a folder whose own name looks like a format.
    const char* input;
    // The format really written into the file, independent of the name.
    FormatId bytes;
    // The warning, when the name's ending says another format.
    const char* warning;
};

// Supplies one ContentsCase, a name paired with the format of its bytes, to each run of the test
// below.
class CliContents : public CliSingleRun, public ::testing::WithParamInterface<ContentsCase> {};

// A file whose first bytes tell a format is read as that format, whatever
// its name says (the open's path rules, which a file named so would
// otherwise go through, included); where its name's ending says another,
// a warning says so.
TEST_P(CliContents, AFileIsReadAsWhatItsBytesAre) {
    const ContentsCase& c = GetParam();
    const Picture picture = scene();
    const QByteArray bytes = pictureFileBytes(picture, c.bytes);
    const QString in = file(QString::fromUtf8(c.input), bytes);
    const QString out = path(QStringLiteral("out.bmp"));
    // The edge pass is switched off so that the output shows directly what was read.
    const RunResult run = runFindEdges({QStringLiteral("--no-edges"), in, out});
    EXPECT_EQ(run.exitCode, 0);
    QStringList warnings;
    if (c.warning)
        warnings.append(message(in + QStringLiteral(": ") + QString::fromUtf8(c.warning)));
    // An exact comparison: where the case has no warning, the error output has to be empty.
    EXPECT_EQ(linesOf(run.err), warnings);
    // Decoding a JPEG does not give back the original picture, so its expected pixels come from
    // decoding the same bytes. The other formats here must return the picture exactly.
    const Picture read = c.bytes == FormatId::Jpeg ? jpegPictureOf(bytes) : picture;
    EXPECT_EQ(readAllBytes(out), bmpBytesOf(read));
}

// The name's warning is a warning like the readers': --strict writes nothing.
TEST_F(CliSingleRun, StrictTakesANameThatSaysAnotherFormatForAnError) {
    // PNG bytes under a JPEG name: a file that is read with just a warning when --strict is
    // absent.
    const QString in = file(QStringLiteral("photo.jpg"), pictureFileBytes(scene(), FormatId::Png));
    const QString out = path(QStringLiteral("out.bmp"));
    const RunResult run = runFindEdges({QStringLiteral("--strict"), in, out});
    EXPECT_EQ(run.exitCode, 1);
    // The warning itself is still printed, followed by the line saying why nothing was written.
    EXPECT_EQ(linesOf(run.err),
              (QStringList{message(in + QStringLiteral(": the file is PNG, not JPEG as its name "
                                                       "says; read as PNG")),
                           message(QStringLiteral("not written: --strict takes a warning for an "
                                                  "error"))}));
    EXPECT_FALSE(QFileInfo::exists(out));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliContents,
    ::testing::Values(
        ContentsCase{"MixedCaseJpg", "photo.Jpg", FormatId::Jpeg, nullptr},
        ContentsCase{"BitmapNamedJpegToo", "old.jpeg.bmp", FormatId::Bmp, nullptr},
        ContentsCase{"JpegInAFolderNamedBitmap", "scans.bmp/face.jpg", FormatId::Jpeg, nullptr},
        ContentsCase{"BitmapWithoutAFormatsEnding", "picture.gif", FormatId::Bmp, nullptr},
        ContentsCase{"PngNamedJpeg", "photo.jpg", FormatId::Png,
                     "the file is PNG, not JPEG as its name says; read as PNG"},
        ContentsCase{"BitmapNamedPng", "picture.png", FormatId::Bmp,
                     "the file is BMP, not PNG as its name says; read as BMP"},
        ContentsCase{"WebpNamedTiff", "scan.TIF", FormatId::Webp,
                     "the file is WebP, not TIFF as its name says; read as WebP"},
        ContentsCase{"TiffNamedWebp", "scan.webp", FormatId::Tiff,
                     "the file is TIFF, not WebP as its name says; read as TIFF"}),
    caseName);

// ---- empty pictures --------------------------------------------------------

// A 0-byte file is no picture: an empty input is refused in every format,
// and the old output stays; --info alone still tells its size.
TEST_F(CliSingleRun, EmptyBitmapIsNotWrittenAndLeavesTheOldOutput) {
    const QString in = file(QStringLiteral("blank.bmp"), QByteArray());
    for (const QString& name : {QStringLiteral("out.bmp"), QStringLiteral("out.jpg"),
                                QStringLiteral("out.png"), QStringLiteral("out.tif")}) {
        // Every format starts with an output that holds something, so a save that truncated the
        // file before noticing the empty picture would be caught.
        const QString out = file(name, QByteArray("old bytes"));
        const RunResult run = runFindEdges({in, out});
        EXPECT_EQ(run.exitCode, 1) << name.toStdString();
        EXPECT_EQ(linesOf(run.err),
                  QStringList{message(QStringLiteral("nothing to write: the picture is empty"))})
            << name.toStdString();
        EXPECT_EQ(readAllBytes(out), QByteArray("old bytes")) << name.toStdString();
    }
    // Standard output has no old contents to keep; the rule there is that not a single byte is
    // sent.
    const RunResult toStdout = runFindEdges({in, QStringLiteral("-")});
    EXPECT_EQ(toStdout.exitCode, 1);
    EXPECT_EQ(toStdout.out, QByteArray());
    const RunResult info = runFindEdges({QStringLiteral("--info"), in});
    EXPECT_EQ(info.exitCode, 0);
    // An empty bitmap opens as a picture of 0 by 0 at 24 bits, so the refusals above come from the
    // writing and not from the reading.
    EXPECT_EQ(info.out, QByteArray("source 0x0 24\n"));
    // The four old outputs and the input are all there is: no temporary file, and no file called
    // "-" from the run to standard output.
    EXPECT_EQ(namesIn(dir.path()),
              (QStringList{QStringLiteral("blank.bmp"), QStringLiteral("out.bmp"),
                           QStringLiteral("out.jpg"), QStringLiteral("out.png"),
                           QStringLiteral("out.tif")}));
}

// ---- outputs that cannot be written -----------------------------------------

// The file is made before the picture is read, so a run that cannot make
// it reads nothing; the message ends with the system's reason.
TEST_F(CliSingleRun, MissingOutputFolderIsTheSavesErrorWithItsReason) {
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(scene()));
    const QString out = path(QStringLiteral("no/such/folder/out.bmp"));
    const RunResult run = runFindEdges({QStringLiteral("--verbose"), in, out});
    EXPECT_EQ(run.exitCode, 1);
    // --verbose prints the source line for a picture that was read, so its absence shows that the
    // run stopped before that.
    EXPECT_EQ(run.out, QByteArray());
    EXPECT_EQ(linesOf(run.err),
              QStringList{message(
                  QStringLiteral("Cannot create file %1: No such file or directory").arg(out))});
    // Looks at the topmost missing folder, so a run that created part of the path would be
    // noticed.
    EXPECT_FALSE(QFileInfo::exists(path(QStringLiteral("no"))));
}

TEST_F(CliSingleRun, ReadOnlyOutputIsLeftAsItWas) {
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(scene()));
    const QByteArray before("kept");
    const QString out = file(QStringLiteral("out.jpg"), before);
    // Takes write permission from the file but not from its folder. A new file could therefore
    // still be moved over it, so the refusal has to come from looking at the file's own
    // permissions.
    ASSERT_TRUE(QFile::setPermissions(out, QFile::ReadOwner | QFile::ReadGroup));
    const RunResult run = runFindEdges({in, out});
    // Put back right after the run, before the checks, so the file is writable again whatever they
    // find.
    QFile::setPermissions(out, QFile::ReadOwner | QFile::WriteOwner);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        linesOf(run.err),
        QStringList{message(QStringLiteral("Cannot create file %1: Permission denied").arg(out))});
    EXPECT_EQ(readAllBytes(out), before);
    EXPECT_EQ(namesIn(dir.path()),
              (QStringList{QStringLiteral("in.bmp"), QStringLiteral("out.jpg")}));
}

// A file-size limit (ulimit -f) makes the write fail rather than end the
// run: the output, new, replaced or written into, is left as it was, and
// so is the folder, whatever kind of temporary the save takes.
TEST_F(CliSingleRun, AFileSizeLimitIsAWriteErrorAndLeavesEverythingAsItWas) {
    // At 200 by 150 a row takes 600 bytes, so the bitmap has 150 * 600 + 54 = 90054 bytes, far
    // above the limit of 8192 set for the run. The test writes its own files outside that limit.
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(scene(200, 150)));
    const QString replaced = file(QStringLiteral("replaced.bmp"), "old");
    const QString linked = file(QStringLiteral("linked.bmp"), "old");
    // The second name makes linked.bmp the output that is written into, next to one that is
    // replaced and one that does not exist yet.
    ASSERT_EQ(::link(QFile::encodeName(linked).constData(),
                     QFile::encodeName(path(QStringLiteral("also.bmp"))).constData()),
              0);
    // Taken once all files are in place, and without new.bmp, so a leftover from the run that
    // tries to create it would change the list.
    const QStringList before = namesIn(dir.path());
    // Both settings go through all three outputs, and from outside the runs must look the same:
    // one message, exit status 1 and an unchanged folder.
    for (const char* named : {"VFE_TEST_NO_TMPFILE=0", "VFE_TEST_NO_TMPFILE=1"}) {
        for (const QString& out : {path(QStringLiteral("new.bmp")), replaced, linked}) {
            RunSetup setup;
            setup.fileSize = 8192;
            setup.environment = {named};
            const RunResult run = runFindEdges({in, out}, setup);
            EXPECT_EQ(run.exitCode, 1) << named << " " << out.toStdString();
            EXPECT_EQ(linesOf(run.err),
                      QStringList{message(QStringLiteral("Stream write error: File too large"))});
            EXPECT_EQ(namesIn(dir.path()), before);
        }
    }
    // Checked after all six runs. For linked.bmp this means that what had been written into the
    // file was undone, not merely that a temporary was dropped.
    EXPECT_EQ(readAllBytes(replaced), "old");
    EXPECT_EQ(readAllBytes(linked), "old");
}

// A write that fails is the save's failure however the stages are laid
// out: one after the other on one thread, or side by side with relays
// between them, with and without the pass.
TEST_F(CliSingleRun, AFailedWriteIsTheSavesOnOneThreadOrSideBySide) {
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(scene(200, 150)));
    const QString out = file(QStringLiteral("out.bmp"), "old");
    // One, two and four jobs cover the single-threaded layout and the ones with stages side by
    // side.
    for (const char* jobs : {"1", "2", "4"}) {
        for (const bool edges : {true, false}) {
            QStringList words{QStringLiteral("--jobs"), QString::fromLatin1(jobs), in, out};
            // Prepended, so that it does not come between --jobs and its number.
            if (!edges) words.prepend(QStringLiteral("--no-edges"));
            RunSetup setup;
            setup.fileSize = 8192;
            const RunResult run = runFindEdges(words, setup);
            EXPECT_EQ(run.exitCode, 1) << jobs << " " << edges;
            // Exactly one line, and the writer's: stages that stop because the write failed must
            // not add or substitute a message of their own.
            EXPECT_EQ(linesOf(run.err),
                      QStringList{message(QStringLiteral("Stream write error: File too large"))})
                << jobs << " " << edges;
            EXPECT_EQ(readAllBytes(out), "old") << jobs << " " << edges;
        }
    }
}

// A save killed while it wrote into the file leaves the old contents in a
// backup beside it; opening the file, and saving to it again, say where.
TEST_F(CliSingleRun, ABackupOfAnInterruptedSaveIsReportedByTheOpenAndTheSave) {
    const QByteArray old = bmpBytesOf(scene(60, 40));
    // Holds a different picture of the same size, so the old contents in the backup can be told
    // from the new ones being saved.
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(edgesOf(scene(60, 40), 10)));
    const QString out = file(QStringLiteral("out.bmp"), old);
    // With a second name the save writes into the file instead of replacing it, and that is the
    // kind of save that keeps a backup beside it.
    ASSERT_EQ(::link(QFile::encodeName(out).constData(),
                     QFile::encodeName(path(QStringLiteral("also.bmp"))).constData()),
              0);
    {
        CaughtSave save(QFile::encodeName(out).toStdString(), readAllBytes(in), "overwrite");
        // The kill makes sense only while the save is held partway; had it already finished, there
        // would be no backup to find.
        ASSERT_TRUE(save.stopped());
        // SIGKILL cannot be caught, so the save gets no chance to tidy up or to restore the file.
        save.end(SIGKILL);
    }
    // The folder is resolved because the message gives the backup's real location, which differs
    // from dir.path() if the temporary folder is reached through a symbolic link. The output
    // itself is quoted in the message as it was typed.
    const QString backup =
        QFileInfo(dir.path()).canonicalFilePath() + QStringLiteral("/.out.bmp.velmora-backup-1");
    // Asserted first, since the messages checked below are only meaningful if the old contents
    // really are in that file.
    ASSERT_EQ(readAllBytes(backup), old);
    const QString found =
        message(QStringLiteral("An earlier save to %1 was interrupted; its old contents are in %2")
                    .arg(out, backup));

    // Here the interrupted file is the input. The notice does not make the run fail, and the test
    // does not look at what the copy contains.
    const RunResult opened = runFindEdges({out, path(QStringLiteral("copy.bmp"))});
    EXPECT_EQ(opened.exitCode, 0);
    EXPECT_EQ(linesOf(opened.err), QStringList{found});
    // Now the interrupted file is the output. The input has no backup, so the single notice must
    // come from the save.
    const RunResult saved = runFindEdges({in, out});
    EXPECT_EQ(saved.exitCode, 0);
    EXPECT_EQ(linesOf(saved.err), QStringList{found});
    // Neither reading the file nor a completed save to it may remove or overwrite the backup.
    EXPECT_EQ(readAllBytes(backup), old);
}

TEST_F(CliSingleRun, UnreadableInputSaysWhy) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    const QString in = file(QStringLiteral("secret.bmp"), bmpBytesOf(scene()));
    // Leaves only write permission: the file can be found but not read, so the reason is the
    // denied permission and not a missing file.
    ASSERT_TRUE(QFile::setPermissions(in, QFile::WriteOwner));
    const RunResult run = runFindEdges({in, path(QStringLiteral("out.bmp"))});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(
        linesOf(run.err),
        QStringList{Prefix + QStringLiteral("Cannot open file %1: Permission denied").arg(in)});
}

// ---- standard input and output ---------------------------------------------

struct PipeCase : NamedCase<PipeCase> {
    // Words before the operands; an empty list leaves the choice of format to the input.
    QStringList options;
    // The format expected on standard output.
    FormatId format;
};

class CliStandardOutput : public CliSingleRun, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(CliStandardOutput, GetsTheFileInTheFormatAsked) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const RunResult run = runFindEdges(GetParam().options + QStringList{in, QStringLiteral("-")});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.err, QByteArray());
    // Equality over the whole stream also shows that nothing else, such as a status line, is mixed
    // into the picture.
    EXPECT_EQ(run.out, pictureFileBytes(edgesOf(picture, 49), GetParam().format));
    // "-" must not be taken for a file name, so the folder still holds just the input.
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("in.bmp")});
}

// The first case gives no format, and the output follows in.bmp. The JPEG case passes
// --subsample=on because the expected JPEG bytes are made that way; without it they would be those
// of jpegWith.
INSTANTIATE_TEST_SUITE_P(
    Formats, CliStandardOutput,
    ::testing::Values(PipeCase{"TheInputsUnlessTold", {}, FormatId::Bmp},
                      PipeCase{"Jpeg", {"--jpeg", "--subsample=on"}, FormatId::Jpeg},
                      PipeCase{"Png", {"--format", "png"}, FormatId::Png},
                      PipeCase{"Webp", {"--format", "webp"}, FormatId::Webp}),
    caseName);

TEST_F(CliSingleRun, StandardInputIsToldApartByItsFirstBytes) {
    const Picture picture = scene();
    const QByteArray jpeg = jpegBytesOf(picture);
    // Each entry pairs the bytes sent to the program with the picture it should decode from them,
    // which for the JPEG is not the original one.
    const struct {
        const char* name;
        QByteArray bytes;
        Picture read;
    } inputs[] = {{"bitmap", bmpBytesOf(picture), picture}, {"jpeg", jpeg, jpegPictureOf(jpeg)}};
    for (const auto& input : inputs) {
        SCOPED_TRACE(input.name);
        const QString out = path(QStringLiteral("out.bmp"));
        RunSetup setup;
        setup.input = input.bytes;
        const RunResult run =
            runFindEdges({QStringLiteral("--verbose"), QStringLiteral("-"), out}, setup);
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        // The picture goes to a file, so standard output is free for the source line. The size is
        // that of scene() called without arguments, and changing that default means changing this
        // text.
        EXPECT_EQ(run.out, QByteArray("source 41x29 24\n"));
        EXPECT_EQ(readAllBytes(out), bmpBytesOf(edgesOf(input.read, 49)));
    }
}

TEST_F(CliSingleRun, StandardInToStandardOut) {
    const Picture picture = scene();
    RunSetup setup;
    setup.input = bmpBytesOf(picture);
    // The format has to be named here: with bitmap bytes coming in and "-" going out, the run
    // would otherwise write a bitmap.
    const RunResult run =
        runFindEdges({QStringLiteral("--format=jpeg"), QStringLiteral("--subsample=on"),
                      QStringLiteral("-"), QStringLiteral("-")},
                     setup);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, jpegBytesOf(edgesOf(picture, 49)));
}

// Without --format, standard output gets the input's format: its name's,
// or standard input's, as its first bytes tell.
TEST_F(CliSingleRun, StandardOutputTakesTheInputsFormat) {
    const Picture picture = scene();
    const QByteArray jpeg = jpegBytesOf(picture);
    const QString named = file(QStringLiteral("photo.JPG"), jpeg);
    const QString png = file(QStringLiteral("photo.png"), pictureFileBytes(picture, FormatId::Png));
    const struct {
        const char* name;
        QString input;
        // Left empty for the cases that name a file.
        QByteArray standardInput;
        // The opening bytes by which each format is recognised: FF D8 for JPEG, 89 followed by
        // "PNG", and "BM" for a bitmap. In the PNG literal the escape ends before the P, which is
        // not a hex digit.
        QByteArray start;
    } cases[] = {
        {"jpeg by name", named, {}, QByteArray::fromHex("FFD8")},
        {"png by name", png, {}, QByteArray("\x89PNG")},
        {"jpeg on standard input", QStringLiteral("-"), jpeg, QByteArray::fromHex("FFD8")},
        {"bitmap on standard input", QStringLiteral("-"), bmpBytesOf(picture), QByteArray("BM")},
    };
    for (const auto& c : cases) {
        RunSetup setup;
        setup.input = c.standardInput;
        // The edge pass is on, and only the start of the output is compared, because these cases
        // ask which format was chosen and not which pixels it holds.
        const RunResult run = runFindEdges({c.input, QStringLiteral("-")}, setup);
        EXPECT_EQ(run.exitCode, 0) << c.name << ": " << run.err.toStdString();
        EXPECT_TRUE(run.out.startsWith(c.start)) << c.name;
    }
}

TEST_F(CliSingleRun, StandardInputThatIsNoPictureGetsTheFormatMessage) {
    // Empty standard input is treated like text, because there is neither a name nor a first byte
    // to go by. An empty file named .bmp, by contrast, opens as a picture of 0 by 0.
    for (const QByteArray& bytes : {QByteArray("just some text\n"), QByteArray()}) {
        RunSetup setup;
        setup.input = bytes;
        const QString out = path(QStringLiteral("out.bmp"));
        const RunResult run = runFindEdges({QStringLiteral("-"), out}, setup);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(linesOf(run.err), QStringList{FormatMessage});
        EXPECT_FALSE(QFileInfo::exists(out));
    }
}

// ---- names that are not text -----------------------------------------------

TEST_F(CliSingleRun, NamesAreReadAndWrittenAsTheirBytes) {
    const Picture picture = scene();
    // From here on the names are byte strings, since a QString would put them through an encoding
    // that this byte does not survive.
    const std::string folder = QFile::encodeName(dir.path()).toStdString();
    // Latin-1 e acute: not valid UTF-8.
    const std::string in = folder + "/caf\xe9.bmp";
    const std::string out = folder + "/out\xe9.jpg";
    {
        const QByteArray bytes = bmpBytesOf(picture);
        // Created with the system call so that the name reaches the disk unchanged; O_EXCL makes
        // the call fail if the file is already there.
        const int handle = ::open(in.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        ASSERT_GE(handle, 0);
        ASSERT_EQ(::write(handle, bytes.constData(), std::size_t(bytes.size())), bytes.size());
        ::close(handle);
    }
    // Hands the names over as raw bytes, unlike runFindEdges, which takes QString words.
    const RunResult run = runFindEdgesBytes({in, out});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    QByteArray written;
    const int handle = ::open(out.c_str(), O_RDONLY);
    ASSERT_GE(handle, 0) << "no file under the very name asked for";
    char buffer[4096];
    // Ends both at the end of the file (0) and on a read error (-1); an error would then show as
    // missing bytes in the comparison below.
    for (ssize_t n; (n = ::read(handle, buffer, sizeof buffer)) > 0;)
        written.append(buffer, n);
    ::close(handle);
    EXPECT_EQ(written, jpegWith(edgesOf(picture, 49)));

    // And the messages quote such a name as its bytes.
    const std::string missing = folder + "/gone\xe9.bmp";
    const RunResult failed = runFindEdgesBytes({missing, out});
    EXPECT_EQ(failed.exitCode, 1);
    // Only the part up to the name is compared, leaving out the system's reason, because the point
    // is that the odd byte comes back unaltered.
    EXPECT_TRUE(
        failed.err.contains(QByteArray::fromStdString("Cannot open file " + missing + ": ")))
        << failed.err.toStdString();
}

// ---- --info ----------------------------------------------------------------

TEST_F(CliSingleRun, InfoThatCannotBeWrittenFailsTheRun) {
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(scene()));
    RunSetup setup;
    // On Linux, every write to /dev/full fails for lack of space, so the source line that
    // --verbose asks for cannot be delivered.
    setup.stdoutFile = "/dev/full";
    const RunResult run =
        runFindEdges({QStringLiteral("--verbose"), in, path(QStringLiteral("out.bmp"))}, setup);
    // The picture itself goes to an ordinary file, so it is the lost line alone that has to make
    // the run fail.
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(linesOf(run.err),
              QStringList{message(QStringLiteral("cannot write to standard output"))});
}

} // namespace

// Uncompressed 24-bit bitmaps are decided straight from the mapped file into
// the new one; what comes out must be byte for byte what reading, the pass
// and the save give through pictures, whatever the file's layout and
// whichever rows the pass holds back until the end.
namespace {

// One bitmap file to build. The entries of the table below fill these fields in order, so the
// first value after the picture is topDown, and reordering the fields would change the cases.
struct BitmapLayout {
    const char* name;
    Picture picture;
    bool topDown = false;
    // Filler bytes between the 54-byte header and the first row; the header's pixel offset is
    // moved to match.
    int gapBeforePixels = 0;
    // Filler bytes after the last row, which a reader has to ignore.
    int bytesAfterPixels = 0;
};

// Stores the value low byte first, as bitmap headers need it. 74 becomes 4A 00 00 00, and -29
// passed as unsigned becomes E3 FF FF FF. The four bytes from "at" on must already exist.
void put32(QByteArray& bytes, int at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// Starts from an ordinary bottom-up bitmap, patches its header and reassembles header, gap, pixels
// and tail, so each layout holds the same picture as layout.picture.
QByteArray layoutBytes(const BitmapLayout& layout) {
    QByteArray file = bmpBytesOf(layout.picture);
    const int height = layout.picture.height();
    // A row's bytes rounded up to a multiple of four. A width of 41 needs 123 bytes and gets 124;
    // a width of 40 needs 120 and gets no padding.
    const qsizetype stride = (qsizetype(layout.picture.width()) * 3 + 3) & ~qsizetype(3);
    QByteArray pixels = file.mid(54);
    // The rows are put in reverse order whole, padding included, and the height is stored as a
    // negative number, which in a bitmap means that the top row comes first. Doing only one of the
    // two would turn the picture upside down.
    if (layout.topDown) {
        QByteArray flipped;
        for (int row = height - 1; row >= 0; --row)
            flipped += pixels.mid(row * stride, stride);
        pixels = flipped;
        put32(file, 22, std::uint32_t(-height));
    }
    // The field at offset 10 says where the pixels start, so a gap of 20 bytes gives 74. A reader
    // that assumed 54 would take the filler for pixels.
    put32(file, 10, 54 + std::uint32_t(layout.gapBeforePixels));
    return file.left(54) + QByteArray(layout.gapBeforePixels, '\x5A') + pixels +
           QByteArray(layout.bytesAfterPixels, '\x33');
}

// White at the top: columns are settled only far down, and the rows above
// wait for that.
Picture whiteAbove(int width, int height, int whiteRows) {
    Picture picture = scene(width, height);
    for (int y = 0; y < whiteRows; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, colorValue(255, 255, 255));
    return picture;
}

// Columns on the left that fade slowly from white, which no neighbour ever
// marks: only the colour carried from column to column does.
Picture fadingColumns(int width, int height, int fading) {
    // Going down a row takes 2 from the first channel and 1 from the third: row 0 is 255, 255, 255
    // and row 89 is 77, 255, 166. The first channel would fall below 0 from row 128 on, so the
    // height must not exceed 128.
    Picture picture = scene(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < fading; ++x)
            picture.setPixel(x, y, colorValue(255 - 2 * y, 255, 255 - y));
    return picture;
}

class CliBitmapLayouts : public CliFiles {};

} // namespace

TEST_F(CliBitmapLayouts, ComeOutAsThroughPicturesWithAndWithoutThePass) {
    // Widths are chosen for their padding as well: 41, 37 and 1 leave one byte per row, 70 and 50
    // leave two, and 40 leaves none. The smallest pictures have no neighbours in one direction or
    // in both.
    const BitmapLayout layouts[] = {
        {"bottom-up, rows padded", scene(41, 29)},
        {"top-down", scene(41, 29), true},
        {"gap before the pixels, bytes after", scene(40, 17), false, 20, 7},
        {"white above", whiteAbove(37, 60, 23)},
        {"fading columns", fadingColumns(50, 90, 9), true},
        {"one pixel", scene(1, 1)},
        {"one column", scene(1, 9)},
        {"one row", scene(70, 1)},
    };
    for (const BitmapLayout& layout : layouts) {
        SCOPED_TRACE(layout.name);
        const QByteArray input = layoutBytes(layout);
        const QString in = file(QStringLiteral("in.bmp"), input);
        const Picture read = bmpPictureOf(input);
        // Confirms that the file built by layoutBytes really holds the intended picture, so a
        // mistake in the builder is not blamed on the program.
        ASSERT_EQ(read.image(), layout.picture.image());

        const QString out = path(QStringLiteral("out.bmp"));
        // Covers the lowest depth, the default and a high one, since the depth decides which rows
        // have to wait before they can be written.
        for (const int depth : {0, 49, 200}) {
            const RunResult run =
                runFindEdges({QStringLiteral("--verbose"), QStringLiteral("--depth"),
                              QString::number(depth), in, out});
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_EQ(
                run.out,
                QStringLiteral("source %1x%2 24\n").arg(read.width()).arg(read.height()).toUtf8());
            EXPECT_EQ(readAllBytes(out), bmpBytesOf(edgesOf(read, depth))) << "depth " << depth;
        }
        const RunResult copy = runFindEdges({QStringLiteral("--no-edges"), in, out});
        EXPECT_EQ(copy.exitCode, 0);
        // Compared with a fresh save of the picture and not with the input bytes: a top-down file
        // or one with a gap comes out bottom-up and without the gap.
        EXPECT_EQ(readAllBytes(out), bmpBytesOf(read));
    }
}
