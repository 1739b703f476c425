// Damaged inputs: each kind of warning printed once for the picture, under
// its name, and what could be read still written; --strict writes nothing
// for them and leaves the old output and no temporary; a batch counts the
// pictures written with warnings.
#include "CliTestSupport.h"
#include "Error.h"
#include "ReadTestSupport.h"

#include <QRegularExpression>

using namespace cli_test;

namespace {

QString warningText(const Error& warning) {
    return QString::fromStdString(warning.utf8Message());
}
// The expected texts are taken from the Error factories, so rewording a warning there needs no
// change here.
const QString EndsEarly = warningText(Error::fileEndsEarly());
const QString Damaged = warningText(Error::pictureDataDamaged());
// This one is already a complete output line. The two above stay bare because the tests put the
// picture's path in front before calling message.
const QString NotWritten = message(warningText(Error::notWrittenOnWarning()));

// The sample is 64 x 48 with three components. A progressive file spreads its data over several
// scans, a baseline one need not, hence a case for each.
QByteArray photo(bool progressive = false) {
    JpegEncoding encoding;
    encoding.progressive = progressive;
    return encodeJpeg(64, 48, smoothSamples(64, 48, 3), encoding);
}

// The file up to that share of its entropy-coded data.
QByteArray cut(const QByteArray& jpeg, int percent) {
    // FFDA is the JPEG marker that starts a scan. The first one is taken, so the headers before it
    // survive whole, and in a progressive file the share is counted over all the scans.
    const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("FFDA"));
    // With the scan at 600 in a file of 1600 bytes, 40 percent keeps 600 + 1000 * 40 / 100 = 1000
    // bytes. Any share below 100 also loses the end marker.
    return jpeg.left(scan + (jpeg.size() - scan) * percent / 100);
}

// Restart markers where the file has none, at several places.
QByteArray strayMarkers(QByteArray jpeg) {
    const qsizetype scan = jpeg.indexOf(QByteArray::fromHex("FFDA"));
    // Two bytes replace two, so the size stays fixed and the places do not drift. With the scan at
    // 600 and a size of 1800 they are 1000, 1200 and 1400.
    for (int part = 2; part <= 4; ++part)
        jpeg.replace(scan + (jpeg.size() - scan) * part / 6, 2, QByteArray::fromHex("FFD5"));
    return jpeg;
}

class CliWarnings : public CliFiles {};

TEST_F(CliWarnings, EachKindIsPrintedOnceUnderTheNameAndThePictureWritten) {
    struct Case {
        const char* name;
        QByteArray bytes;
        QString warning;
    } cases[] = {
        {"baseline_cut_at_40_percent", cut(photo(), 40), EndsEarly},
        {"progressive_cut_at_27_percent", cut(photo(true), 27), EndsEarly},
        {"damaged_in_three_places", strayMarkers(photo()), Damaged},
    };
    for (const Case& c : cases) {
        // The case's name goes into both file names, so the cases do not overwrite each other in
        // the shared directory.
        const QString in = file(QString::fromLatin1(c.name) + QStringLiteral(".jpg"), c.bytes);
        const QString out = path(QString::fromLatin1(c.name) + QStringLiteral(".png"));
        const RunResult run = runFindEdges({in, out});
        // Without --strict a warning leaves the status at 0; only stderr tells of the damage.
        EXPECT_EQ(run.exitCode, 0) << c.name;
        // The complete list of lines is compared, so three damaged places that gave three warnings
        // would fail.
        EXPECT_EQ(linesOf(run.err), QStringList{message(in + QStringLiteral(": ") + c.warning)})
            << c.name;
        EXPECT_TRUE(QFileInfo(out).size() > 0) << c.name;
    }
    // A sound file says nothing.
    const RunResult sound =
        runFindEdges({file(QStringLiteral("sound.jpg"), photo()), path(QStringLiteral("s.png"))});
    EXPECT_EQ(sound.exitCode, 0);
    EXPECT_EQ(sound.err, QByteArray());
}

TEST_F(CliWarnings, StrictWritesNothingAndLeavesTheOldOutput) {
    // The cut is the one that gives a written picture and status 0 in the test above; here
    // --strict alone turns it into a failure.
    const QString in = file(QStringLiteral("photo.jpg"), cut(photo(), 40));
    const QString out = file(QStringLiteral("old.bmp"), QByteArray("old contents"));
    const RunResult run = runFindEdges({QStringLiteral("--strict"), in, out});
    EXPECT_EQ(run.exitCode, 1);
    // Order matters: first the warning under the picture's name, then the line saying that nothing
    // was written, which carries no name.
    EXPECT_EQ(linesOf(run.err),
              (QStringList{message(in + QStringLiteral(": ") + EndsEarly), NotWritten}));
    EXPECT_EQ(readAllBytes(out), QByteArray("old contents"));
    // A temporary file left behind would show up as a third name.
    EXPECT_EQ(namesIn(dir.path()),
              (QStringList{QStringLiteral("old.bmp"), QStringLiteral("photo.jpg")}));

    // To standard output: not a byte.
    RunSetup setup;
    // These bytes are fed to standard input, which the first "-" below reads; the second "-" is
    // standard output.
    setup.input = cut(photo(), 40);
    const RunResult piped =
        runFindEdges({QStringLiteral("--strict"), QStringLiteral("--format"), QStringLiteral("png"),
                      QStringLiteral("-"), QStringLiteral("-")},
                     setup);
    EXPECT_EQ(piped.exitCode, 1);
    EXPECT_EQ(piped.out, QByteArray());

    // A sound file is written as ever.
    const QString sound = file(QStringLiteral("sound.jpg"), photo());
    // The same output path is used again, so this also shows that the refusal above came from the
    // damaged input and not from the path.
    EXPECT_EQ(runFindEdges({QStringLiteral("--strict"), sound, out}).exitCode, 0);
    EXPECT_NE(readAllBytes(out), QByteArray("old contents"));
}

TEST_F(CliWarnings, ABatchCountsThePicturesWrittenWithWarnings) {
    const QString outDir = path(QStringLiteral("out"));
    ASSERT_TRUE(QDir().mkpath(outDir));
    const QStringList inputs{file(QStringLiteral("a.jpg"), photo()),
                             file(QStringLiteral("b.jpg"), cut(photo(), 40)),
                             file(QStringLiteral("c.jpg"), strayMarkers(photo()))};
    // The counts go into the pattern as they are, so callers must escape parentheses. Time and
    // rate differ from run to run and are matched by form only, as in "(0.3 s, 10.0 pictures/s)".
    const auto summary = [](const QString& counts) {
        return QRegularExpression(QStringLiteral("^findedges: ") + counts +
                                  QStringLiteral(" \\(\\d+\\.\\d s, \\d+\\.\\d pictures/s\\)$"));
    };

    const RunResult run =
        runFindEdges(QStringList{QStringLiteral("--output-dir"), outDir} + inputs);
    EXPECT_EQ(run.exitCode, 0);
    QStringList lines = linesOf(run.err);
    // Two warnings and the summary make three lines. This must stop the test, since takeLast below
    // needs a line to take.
    ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
    // takeLast also removes the summary, leaving just the warnings for the comparison that
    // follows.
    EXPECT_TRUE(
        summary(QStringLiteral("3 of 3 pictures written \\(2 written with warnings\\), 0 failed"))
            .match(lines.takeLast())
            .hasMatch());
    // Sorting makes the check independent of the order in which the batch reports its pictures;
    // b.jpg then comes before c.jpg.
    lines.sort();
    EXPECT_EQ(lines, (QStringList{message(inputs[1] + QStringLiteral(": ") + EndsEarly),
                                  message(inputs[2] + QStringLiteral(": ") + Damaged)}));

    // A separate directory, so the three pictures written by the first run cannot be mistaken for
    // output of this one.
    const QString strictDir = path(QStringLiteral("strict"));
    ASSERT_TRUE(QDir().mkpath(strictDir));
    const RunResult strict = runFindEdges(
        QStringList{QStringLiteral("--strict"), QStringLiteral("--output-dir"), strictDir} +
        inputs);
    EXPECT_EQ(strict.exitCode, 1);
    const QStringList strictLines = linesOf(strict.err);
    ASSERT_FALSE(strictLines.isEmpty());
    // Under --strict the two damaged pictures move from written to failed, 1 + 2 = 3, and the part
    // about warnings disappears from the summary.
    EXPECT_TRUE(summary(QStringLiteral("1 of 3 pictures written, 2 failed"))
                    .match(strictLines.last())
                    .hasMatch())
        << strictLines.last().toStdString();
    // A batch output keeps its input's file name, and only the sound picture has one.
    EXPECT_EQ(namesIn(strictDir), QStringList{QStringLiteral("a.jpg")});
}

} // namespace
