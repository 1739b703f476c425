// The options of a photo workflow: --quality, --jobs and its default,
// -q, --info with an input alone, --files-from (with -0), and the small
// things around them: the progress bar within the terminal's width and
// --help on a full standard output.
#include "ByteSink.h"
#include "CliTestSupport.h"
#include "EncodedFiles.h"
#include "JpegWriter.h"
#include "PictureRows.h"
#include "Processors.h"
#include "WebpWriter.h"

#include <sched.h>
#include <sys/stat.h>

using namespace cli_test;

namespace {

class CliOptions : public CliFiles {
protected:
    QString outDir() {
        const QString out = path(QStringLiteral("out"));
        QDir().mkpath(out);
        return out;
    }
};

// The first component's sampling factors and whether the frame is
// progressive.
struct JpegFrame {
    int h = 0, v = 0;
    bool progressive = false;
    friend bool operator==(const JpegFrame&, const JpegFrame&) = default;
};
JpegFrame frameOf(const QByteArray& jpeg) {
    const encoded::JpegMarkers markers = encoded::jpegMarkers(jpeg);
    return {markers.lumaH, markers.lumaV, markers.progressive};
}

TEST_F(CliOptions, JpegOptionsAreTheWritersAndDefaultToFullColourFromNinety) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const Picture expected = edgesOf(picture, 49);
    using S = ChromaSubsampling;
    struct Case {
        QStringList args;
        JpegOptions options;
        JpegFrame frame;
    } cases[] = {
        {{}, {90, S::Auto}, {1, 1}},
        {{"--quality=1"}, {1, S::Auto}, {2, 2}},
        {{"--quality=89"}, {89, S::Auto}, {2, 2}},
        {{"--quality", "100"}, {100, S::Auto}, {1, 1}},
        {{"--subsample", "on", "--quality=100"}, {100, S::On}, {2, 2}},
        {{"--subsample=off", "--quality=50"}, {50, S::Off}, {1, 1}},
        {{"--progressive"}, {90, S::Auto, true}, {1, 1, true}},
        {{"--optimize", "--subsample=on"}, {90, S::On, false, true}, {2, 2}},
    };
    for (const Case& c : cases) {
        const QString name = c.args.join(QLatin1Char(' '));
        const QString out = path(QStringLiteral("out.jpg"));
        const RunResult run = runFindEdges(c.args + QStringList{in, out});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QByteArray written = readAllBytes(out);
        EXPECT_EQ(written, jpegWith(expected, c.options)) << name.toStdString();
        EXPECT_EQ(frameOf(written), c.frame) << name.toStdString();
    }
    EXPECT_NE(jpegWith(expected, {50}), jpegWith(expected, {90}));

    // Progressive and optimised files hold the same coefficients: the same
    // pixels as the baseline file, optimised in fewer bytes.
    const QByteArray baseline = jpegWith(expected, {90, S::Off});
    const QByteArray progressive = jpegWith(expected, {90, S::Off, true});
    const QByteArray optimized = jpegWith(expected, {90, S::Off, false, true});
    EXPECT_LT(optimized.size(), baseline.size());
    for (const QByteArray& other : {progressive, optimized})
        EXPECT_EQ(bmpBytesOf(jpegPictureOf(other)), bmpBytesOf(jpegPictureOf(baseline)));
}

// A WebP output is lossless unless a quality below 100 is given.
TEST_F(CliOptions, WebpIsLosslessUnlessAQualityBelowAHundredIsGiven) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const Picture expected = edgesOf(picture, 49);
    const auto webpWith = [&](int quality) {
        MemorySink sink;
        WebpWriter writer(sink, quality);
        Rgb24Rows rows(writer);
        sendRows(expected, rows);
        return sink.bytes();
    };
    const struct {
        QStringList args;
        int quality;
        const char* chunk;
    } cases[] = {
        {{}, WebpLossless, "VP8L"},
        {{"--quality", "100"}, WebpLossless, "VP8L"},
        {{"--quality=80"}, 80, "VP8 "},
        {{"--quality=1"}, 1, "VP8 "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.join(QLatin1Char(' ')).toStdString());
        const QString out = path(QStringLiteral("out.webp"));
        const RunResult run = runFindEdges(c.args + QStringList{in, out});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        const QByteArray written = readAllBytes(out);
        EXPECT_EQ(written, webpWith(c.quality));
        EXPECT_EQ(written.mid(12, 4), c.chunk);
    }
    EXPECT_NE(webpWith(80), webpWith(1));
}

// The processors this process may run on, not the machine's.
TEST(CliJobs, DefaultIsTheProcessorsThisProcessMayRunOn) {
    cpu_set_t all;
    ASSERT_EQ(::sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    const int onOne = processorsAvailable();
    ASSERT_EQ(::sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(onOne, 1);
    EXPECT_EQ(processorsAvailable(), CPU_COUNT(&all));
}

TEST_F(CliOptions, JobsAndQuietRunTheBatchWithoutItsSummary) {
    QStringList inputs;
    for (int i = 0; i < 5; ++i)
        inputs.append(file(QStringLiteral("p%1.bmp").arg(i), bmpBytesOf(scene(20 + i, 10))));
    const QString bad = file(QStringLiteral("bad.bmp"), QByteArray("no picture"));
    for (const char* jobs : {"1", "3"}) {
        const RunResult run = runFindEdges(
            QStringList{QStringLiteral("-q"), QStringLiteral("--jobs"), QString::fromLatin1(jobs),
                        QStringLiteral("--output-dir"), outDir()} +
            inputs + QStringList{bad});
        EXPECT_EQ(run.exitCode, 1);
        // The one failure still shows; the summary does not.
        EXPECT_EQ(linesOf(run.err).size(), 1) << run.err.toStdString();
        EXPECT_TRUE(QString::fromUtf8(run.err).startsWith(message(bad + QStringLiteral(": "))));
        for (int i = 0; i < 5; ++i)
            EXPECT_EQ(readAllBytes(path(QStringLiteral("out/p%1.bmp").arg(i))),
                      bmpBytesOf(edgesOf(scene(20 + i, 10), 49)));
    }
}

// --jobs caps the threads a run keeps at work: one picture with one thread,
// or read, pass (in strips of columns) and write side by side, the writer
// taking rows whose heads the pass guessed, and starting over where a guess
// was wrong; a batch of fewer pictures than threads shares them out. The
// pixels are the same.
TEST_F(CliOptions, JobsCapTheThreadsAndLeaveThePixelsAlone) {
    const Picture picture = scene(2100, 1100);
    const Picture skyOverGround = test_pictures::makePicture(2100, 1100, 24, [](int x, int y) {
        if (y < 300) return test_pictures::Rgb{250, 250, 250 - x / 500 * 4};
        return test_pictures::Rgb{30 + x % 40, 60 + y % 30, 90};
    });
    const struct {
        const char* name;
        const Picture& picture;
    } cases[] = {
        {"scene", picture},
        {"sky over the ground", skyOverGround},
        {"near-white grey", test_pictures::uniform(2100, 1100, {250, 250, 250})},
    };
    for (const auto& c : cases) {
        const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(c.picture));
        const QByteArray expected = bmpBytesOf(edgesOf(c.picture, 49));
        for (const char* jobs : {"1", "2", "6"}) {
            SCOPED_TRACE(::testing::Message() << c.name << ", --jobs " << jobs);
            const QString out = path(QStringLiteral("out-%1.bmp").arg(QLatin1String(jobs)));
            const RunResult run =
                runFindEdges({QStringLiteral("--jobs"), QString::fromLatin1(jobs), in, out});
            EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
            EXPECT_TRUE(readAllBytes(out) == expected);
        }
    }
    const QString in = file(QStringLiteral("in.bmp"), bmpBytesOf(picture));
    const QByteArray expected = bmpBytesOf(edgesOf(picture, 49));
    const RunResult batch =
        runFindEdges({QStringLiteral("-q"), QStringLiteral("--jobs"), QStringLiteral("8"),
                      QStringLiteral("--output-dir"), outDir(), in,
                      file(QStringLiteral("second.bmp"), bmpBytesOf(picture))});
    EXPECT_EQ(batch.exitCode, 0) << batch.err.toStdString();
    EXPECT_TRUE(readAllBytes(path(QStringLiteral("out/in.bmp"))) == expected);
    EXPECT_TRUE(readAllBytes(path(QStringLiteral("out/second.bmp"))) == expected);
}

TEST_F(CliOptions, InfoWithAnInputAloneReadsItAndWritesNothing) {
    const QString in = file(QStringLiteral("in.bmp"), indexedBmp(17, 5));
    const RunResult run = runFindEdges({QStringLiteral("--info"), in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(run.out, QByteArray("source 17x5 8\n"));
    EXPECT_EQ(run.err, QByteArray());
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("in.bmp")});

    // Only the header is read: a file cut in its pixels still tells its
    // size; one that is no picture fails as the open says.
    const QString cut = file(QStringLiteral("cut.jpg"), jpegBytesOf(scene(300, 200)).left(700));
    const RunResult header = runFindEdges({QStringLiteral("--info"), cut});
    EXPECT_EQ(header.exitCode, 0) << header.err.toStdString();
    EXPECT_EQ(header.out, QByteArray("source 300x200 24\n"));
    const QString text = file(QStringLiteral("notes.bmp"), QByteArray("notes"));
    const RunResult bad = runFindEdges({QStringLiteral("--info"), text});
    EXPECT_EQ(bad.exitCode, 1);
    EXPECT_EQ(bad.out, QByteArray());
    EXPECT_EQ(linesOf(bad.err),
              QStringList{message(QStringLiteral("Please use valid pictures with valid filenames "
                                                 "Bitmap image is not valid"))});
}

// Two or more inputs: a line for each, led by its name, and still nothing
// written, not even over the last of them; one that cannot be read fails
// the run and the others are still told.
TEST_F(CliOptions, InfoOnSeveralInputsReadsThemAllAndWritesNothing) {
    const QByteArray second = jpegBytesOf(scene(30, 20));
    const QString a = file(QStringLiteral("a.bmp"), indexedBmp(17, 5));
    const QString b = file(QStringLiteral("b.jpg"), second);
    const RunResult two = runFindEdges({QStringLiteral("--info"), a, b});
    EXPECT_EQ(two.exitCode, 0) << two.err.toStdString();
    EXPECT_EQ(two.out,
              (a + QStringLiteral(": source 17x5 8\n") + b + QStringLiteral(": source 30x20 24\n"))
                  .toUtf8());
    EXPECT_EQ(two.err, QByteArray());
    EXPECT_EQ(readAllBytes(b), second);
    EXPECT_EQ(namesIn(dir.path()), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.jpg")}));

    const QString text = file(QStringLiteral("notes.bmp"), QByteArray("notes"));
    const RunResult mixed = runFindEdges({QStringLiteral("--info"), a, text, b});
    EXPECT_EQ(mixed.exitCode, 1);
    EXPECT_EQ(mixed.out,
              (a + QStringLiteral(": source 17x5 8\n") + b + QStringLiteral(": source 30x20 24\n"))
                  .toUtf8());
    EXPECT_EQ(linesOf(mixed.err),
              QStringList{message(text + QStringLiteral(": Please use valid pictures with valid "
                                                        "filenames Bitmap image is not valid"))});
}

TEST_F(CliOptions, FilesFromTakesNamesByLineOrByNulAndFromStandardInput) {
    // A name with a line feed in it can only come NUL-separated.
    const QString a = file(QStringLiteral("a.bmp"), bmpBytesOf(scene(11, 7)));
    const QString b = file(QStringLiteral("b\nc.bmp"), bmpBytesOf(scene(9, 8)));
    const QString d = file(QStringLiteral("d.bmp"), bmpBytesOf(scene(8, 9)));
    const QByteArray lines = QFile::encodeName(a) + "\n\n" + QFile::encodeName(d) + "\n";
    const QByteArray nuls = QFile::encodeName(a) + '\0' + QFile::encodeName(b) + '\0';
    const QString list = file(QStringLiteral("list.txt"), lines);
    const QString out = outDir();

    const RunResult byLine =
        runFindEdges({QStringLiteral("--files-from"), list, QStringLiteral("--output-dir"), out});
    EXPECT_EQ(byLine.exitCode, 0) << byLine.err.toStdString();
    EXPECT_TRUE(byLine.err.contains("2 of 2 pictures written")) << byLine.err.toStdString();
    EXPECT_EQ(namesIn(out), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("d.bmp")}));

    RunSetup fromStdin;
    fromStdin.input = nuls;
    const RunResult byNul = runFindEdges({QStringLiteral("-0"), QStringLiteral("--files-from=-"),
                                          QStringLiteral("--output-dir"), out, d},
                                         fromStdin);
    EXPECT_EQ(byNul.exitCode, 0) << byNul.err.toStdString();
    EXPECT_TRUE(byNul.err.contains("3 of 3 pictures written")) << byNul.err.toStdString();
    EXPECT_EQ(readAllBytes(out + QStringLiteral("/b\nc.bmp")),
              bmpBytesOf(edgesOf(scene(9, 8), 49)));

    const QString missing = path(QStringLiteral("absent.txt"));
    const RunResult noList = runFindEdges(
        {QStringLiteral("--files-from"), missing, QStringLiteral("--output-dir"), out});
    EXPECT_EQ(noList.exitCode, 1);
    EXPECT_EQ(linesOf(noList.err),
              QStringList{message(QStringLiteral("--files-from %1: Cannot open file %1: No such "
                                                 "file or directory; nothing was written")
                                      .arg(missing))});
}

// A list made on Windows ends its lines with CR LF: the CR is no part of
// the name. A name's control characters are never printed raw: each shows
// as an escape, so that it cannot move the cursor or hide what follows.
TEST_F(CliOptions, FilesFromTakesCrLfListsAndMessagesEscapeControlCharacters) {
    const QString a = file(QStringLiteral("a.bmp"), bmpBytesOf(scene(11, 7)));
    const QString d = file(QStringLiteral("d.bmp"), bmpBytesOf(scene(8, 9)));
    const QString list = file(QStringLiteral("list.txt"),
                              QFile::encodeName(a) + "\r\n" + QFile::encodeName(d) + "\r\n");
    const QString out = outDir();
    const RunResult crlf =
        runFindEdges({QStringLiteral("--files-from"), list, QStringLiteral("--output-dir"), out});
    EXPECT_EQ(crlf.exitCode, 0) << crlf.err.toStdString();
    EXPECT_TRUE(crlf.err.contains("2 of 2 pictures written")) << crlf.err.toStdString();
    EXPECT_EQ(namesIn(out), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("d.bmp")}));

    // A name of its own with a CR, an escape and a C1 control in it.
    const QByteArray odd = QFile::encodeName(path(QStringLiteral("x"))) + "\r\x1b[2K\xc2\x9b.bmp";
    const QByteArray shown =
        QFile::encodeName(path(QStringLiteral("x"))) + "\\r\\x1b[2K\\u009b.bmp";
    for (const bool batch : {true, false}) {
        const std::vector<std::string> words =
            batch ? std::vector<std::string>{"--output-dir", out.toStdString(), odd.toStdString()}
                  : std::vector<std::string>{odd.toStdString(), out.toStdString() + "/o.bmp"};
        const RunResult run = runFindEdgesBytes(words);
        EXPECT_EQ(run.exitCode, 1);
        for (const char control : {'\r', '\x1b'})
            EXPECT_FALSE(run.err.contains(control)) << batch << ": " << run.err.toStdString();
        EXPECT_FALSE(run.err.contains("\xc2\x9b")) << batch;
        EXPECT_TRUE(run.err.contains(shown)) << batch << ": " << run.err.toStdString();
    }
}

TEST(CliUsage, OptionsThatNeedAnotherOrAValueInRange) {
    struct Case {
        QStringList args;
        const char* problem;
    } cases[] = {
        {{"--quality", "0", "a.bmp", "b.jpg"},
         "quality must be a whole number from 1 to 100, not '0'"},
        {{"--quality=101", "a.bmp", "b.jpg"},
         "quality must be a whole number from 1 to 100, not '101'"},
        {{"--jobs", "0", "--output-dir", ".", "a.bmp"},
         "jobs must be a whole number from 1 to 4096, not '0'"},
        {{"--files-from", "list", "a.bmp", "b.bmp"}, "--files-from needs --output-dir DIR"},
        {{"-0", "--output-dir", ".", "a.bmp"}, "-0 needs --files-from FILE"},
        {{"--verbose"}, "INPUT and OUTPUT are missing"},
        {{"--verbose", "a.bmp", "b.bmp", "c.bmp"},
         "too many operands (starting at 'c.bmp'); for many pictures use --output-dir DIR"},
    };
    for (const Case& c : cases) {
        const RunResult run = runFindEdges(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.problem;
        EXPECT_EQ(linesOf(run.err).value(0), message(QString::fromLatin1(c.problem)));
    }
}

TEST(CliUsage, HelpThatCannotBeWrittenSaysSo) {
    RunSetup full;
    full.stdoutFile = "/dev/full";
    for (const char* option : {"--help", "--version"}) {
        const RunResult run = runFindEdges({QString::fromLatin1(option)}, full);
        EXPECT_EQ(run.exitCode, 1) << option;
        EXPECT_EQ(run.err, QByteArray("findedges: cannot write to standard output\n")) << option;
    }
}

// Every redraw of the bar fits in the terminal's width less one column, so
// that it never wraps, however narrow the terminal.
TEST_F(CliOptions, ProgressBarKeepsWithinTheTerminalsWidth) {
    QStringList inputs;
    for (int i = 0; i < 12; ++i)
        inputs.append(file(QStringLiteral("p%1.bmp").arg(i), bmpBytesOf(scene(10, 10))));
    for (const unsigned short columns : {40, 20, 8}) {
        RunSetup setup;
        setup.stderrTerminal = true;
        setup.terminalColumns = columns;
        setup.environment = {"TERM=xterm"};
        const RunResult run =
            runFindEdges(QStringList{QStringLiteral("--output-dir"), outDir()} + inputs, setup);
        EXPECT_EQ(run.exitCode, 0);
        QByteArray err = run.err;
        // The summary line, where the bar stood, is a line like any other.
        const qsizetype summary = err.lastIndexOf("findedges: 12 of 12 pictures written");
        ASSERT_GT(summary, 0) << err.toStdString();
        err.truncate(summary);
        err.replace("\x1b[K", "");
        const QList<QByteArray> redraws = err.split('\r');
        EXPECT_GT(redraws.size(), 12);
        for (const QByteArray& redraw : redraws)
            EXPECT_LT(redraw.size(), int(columns)) << columns << ": " << redraw.toStdString();
        if (columns == 40) {
            EXPECT_TRUE(err.contains("] 12/12 files")) << err.toStdString();
        }
    }
}

// Ctrl-C (or a SIGTERM) in the middle of a batch: the bar goes, a line says
// how far the batch got, and the signal ends the run as it would have. The
// third input is a FIFO nobody writes to, so the batch waits on it.
TEST_F(CliOptions, AStoppedBatchTakesItsBarAwayAndSaysHowFarItGot) {
    const QString a = file(QStringLiteral("a.bmp"), bmpBytesOf(scene(10, 10)));
    const QString b = file(QStringLiteral("b.bmp"), bmpBytesOf(scene(10, 10)));
    const QString fifo = path(QStringLiteral("waits.bmp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString d = file(QStringLiteral("d.bmp"), bmpBytesOf(scene(10, 10)));
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const char* term : {"TERM=xterm", "TERM=dumb"}) {
            SCOPED_TRACE(::testing::Message() << signal << " " << term);
            RunSetup setup;
            setup.stderrTerminal = true;
            setup.environment = {term};
            setup.signalWhen = "2/4 files";
            setup.signalToSend = signal;
            const RunResult run =
                runFindEdges({QStringLiteral("--jobs=1"), QStringLiteral("--output-dir"), outDir(),
                              a, b, fifo, d},
                             setup);
            EXPECT_EQ(run.signal, signal);
            QByteArray err = run.err;
            err.replace("\r\n", "\n");
            const qsizetype line = err.indexOf("findedges: stopped: ");
            ASSERT_GE(line, 0) << err.toStdString();
            EXPECT_EQ(err.mid(line),
                      "findedges: stopped: 2 of 4 pictures written, 0 failed, 2 not done\n");
            // Nothing of the bar is left on the line: it was cleared before.
            const QByteArray before = err.left(line);
            const qsizetype lastReturn = before.lastIndexOf('\r');
            ASSERT_GE(lastReturn, 0);
            EXPECT_EQ(before.mid(lastReturn + 1).trimmed().replace("\x1b[K", ""), QByteArray());
        }
    }
    EXPECT_TRUE(QFileInfo::exists(outDir() + QStringLiteral("/b.bmp")));
    EXPECT_FALSE(QFileInfo::exists(outDir() + QStringLiteral("/d.bmp")));
}

// -q on a terminal: neither the bar nor the summary, only the messages.
TEST_F(CliOptions, QuietLeavesOutTheProgressBarToo) {
    const QString good = file(QStringLiteral("good.bmp"), bmpBytesOf(scene(10, 10)));
    const QString bad = file(QStringLiteral("bad.bmp"), QByteArray("no picture"));
    for (const char* term : {"TERM=xterm", "TERM=dumb"}) {
        RunSetup setup;
        setup.stderrTerminal = true;
        setup.environment = {term};
        const RunResult run = runFindEdges(
            {QStringLiteral("-q"), QStringLiteral("--output-dir"), outDir(), good, bad}, setup);
        EXPECT_EQ(run.exitCode, 1);
        // The terminal turns each line feed into a carriage return and one.
        QByteArray err = run.err;
        err.replace("\r\n", "\n");
        EXPECT_FALSE(err.contains('\r')) << term << ": " << run.err.toStdString();
        EXPECT_EQ(linesOf(err).size(), 1) << term << ": " << run.err.toStdString();
    }
}

} // namespace
