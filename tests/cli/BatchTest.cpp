// Many inputs into one folder: every good input written as its single run
// would write it, a bad one reported under its name while the others go
// on, outputs that would collide refused, and a summary line at the end.
#include "CaseNames.h"
#include "CliTestSupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <cstdio>
#include <functional>
#include <jerror.h>
#include <jpeglib.h>
#include <random>
#include <sys/inotify.h>

using namespace cli_test;

namespace {

// Runs the real findedges binary on files in a temporary folder and compares its exit status, its
// messages and the bytes of its outputs with results computed in the test. Most tests follow one
// path: file() writes the inputs, runFindEdges waits for the run to end, linesOf splits standard
// error, and expectSummary checks the closing line. The signal and open-file-limit tests use
// startFindEdges instead, because they must act while the process runs or prepare the child before
// it starts, and they collect its status themselves.
const QString Prefix = QStringLiteral("Please use valid pictures with valid filenames ");

// A batch's message about one input.
QString about(const QString& input, const QString& text) {
    // For input a.bmp and text "x" the line is "findedges: a.bmp: x".
    return message(input + QStringLiteral(": ") + text);
}

class CliBatch : public CliFiles {
protected:
    // The base set-up runs first because the output folder lies inside the temporary folder it
    // checks. The folder must exist before a run, since a missing one is refused.
    void SetUp() override {
        CliFiles::SetUp();
        ASSERT_TRUE(QDir().mkpath(outDir()));
    }
    QString outDir() const { return path(QStringLiteral("out")); }
    QString outPath(const QString& name) const { return QDir(outDir()).filePath(name); }
};

// The summary is the last line; its timing varies, its counts do not.
void expectSummary(const QStringList& lines, int written, int total) {
    // A fatal failure here leaves only this helper, not the test that called it.
    ASSERT_FALSE(lines.isEmpty());
    // The failed count is derived: 3 written of 4 must read "3 of 4 pictures written, 1 failed".
    // The pattern is anchored at both ends, so a summary that also mentions warnings does not
    // match.
    const QRegularExpression summary(
        QStringLiteral("^findedges: %1 of %2 pictures written, %3 failed \\(\\d+\\.\\d s, "
                       "\\d+\\.\\d pictures/s\\)$")
            .arg(written)
            .arg(total)
            .arg(total - written));
    EXPECT_TRUE(summary.match(lines.last()).hasMatch()) << lines.last().toStdString();
}

TEST_F(CliBatch, GoesOnAfterABadInputAndEndsWithStatusOne) {
    const Picture a = scene(41, 29), b = scene(23, 37), c = scene(16, 16);
    const QString inA = file(QStringLiteral("a.bmp"), bmpBytesOf(a));
    const QByteArray jpegB = jpegBytesOf(b);
    const QString inB = file(QStringLiteral("pictures/b.jpg"), jpegB);
    const QString bad = file(QStringLiteral("bad.bmp"), QByteArray("not a picture"));
    // Two dots and capital letters: only the last part counts as the ending, and its case must
    // survive into the output name.
    const QString inC = file(QStringLiteral("c.final.BMP"), bmpBytesOf(c));

    const RunResult run =
        runFindEdges({QStringLiteral("--depth"), QStringLiteral("30"),
                      QStringLiteral("--output-dir"), outDir(), inA, inB, bad, inC});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, QByteArray());
    const QStringList lines = linesOf(run.err);
    // Just the one bad input and the summary; good inputs are silent.
    ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
    EXPECT_EQ(lines[0], about(bad, Prefix + QStringLiteral("Bitmap image is not valid")));
    expectSummary(lines, 3, 4);
    // Not a terminal: no progress bar, so no carriage return either.
    EXPECT_FALSE(run.err.contains('\r'));

    // Each output keeps its input's format, and its ending as written.
    EXPECT_EQ(namesIn(outDir()), (QStringList{QStringLiteral("a.bmp"), QStringLiteral("b.jpg"),
                                              QStringLiteral("c.final.BMP")}));
    EXPECT_EQ(readAllBytes(outPath(QStringLiteral("a.bmp"))), bmpBytesOf(edgesOf(a, 30)));
    // The expected edges start from the decoded JPEG, not from scene b, because JPEG compression
    // has already changed the pixels.
    EXPECT_EQ(readAllBytes(outPath(QStringLiteral("b.jpg"))),
              jpegWith(edgesOf(jpegPictureOf(jpegB), 30)));
    EXPECT_EQ(readAllBytes(outPath(QStringLiteral("c.final.BMP"))), bmpBytesOf(edgesOf(c, 30)));
}

TEST_F(CliBatch, ManyInputsAllWrittenEndWithStatusZero) {
    QStringList args{QStringLiteral("--jpeg"), QStringLiteral("--output-dir"), outDir()};
    std::vector<Picture> pictures;
    for (int i = 0; i < 12; ++i) {
        // The sizes run from 20 by 30 to 31 by 19, all different, so outputs swapped between
        // inputs would show up as wrong bytes.
        pictures.push_back(scene(20 + i, 30 - i));
        args.append(file(QStringLiteral("p%1.bmp").arg(i), bmpBytesOf(pictures.back())));
    }
    const RunResult run = runFindEdges(args);
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1) << run.err.toStdString();
    expectSummary(lines, 12, 12);
    // No depth was given, so the expected edges use 49; the --jpeg option turns each .bmp name
    // into .jpg.
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(readAllBytes(outPath(QStringLiteral("p%1.jpg").arg(i))),
                  jpegWith(edgesOf(pictures[std::size_t(i)], 49)))
            << i;
}

TEST_F(CliBatch, MessagesOfAnInputThatWasWrittenCarryItsName) {
    const QByteArray jpeg = jpegBytesOf(scene());
    // JPEG bytes under a .bmp name, to provoke a warning on an input that is still written.
    const QString in = file(QStringLiteral("old.jpeg.bmp"), jpeg);
    const RunResult run =
        runFindEdges({QStringLiteral("--no-edges"), QStringLiteral("--output-dir"), outDir(), in});
    EXPECT_EQ(run.exitCode, 0);
    const QStringList lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
    EXPECT_EQ(lines[0], about(in, QStringLiteral("the file is JPEG, not BMP as its name says; "
                                                 "read as JPEG")));
    // Only the start is compared, since the timing after it varies and expectSummary has no place
    // for the warnings part.
    EXPECT_TRUE(lines[1].startsWith(
        QStringLiteral("findedges: 1 of 1 pictures written (1 written with warnings), 0 failed")))
        << lines[1].toStdString();
    // The output follows the name, not the content: the JPEG is decoded and saved as BMP. With
    // --no-edges the pixels are the decoded ones, unchanged.
    EXPECT_EQ(readAllBytes(outPath(QStringLiteral("old.jpeg.bmp"))),
              bmpBytesOf(jpegPictureOf(jpeg)));
}

TEST_F(CliBatch, TwoInputsForOneOutputNameWriteOnlyTheFirst) {
    const Picture first = scene(30, 20), second = scene(20, 30);
    const QString inFirst = file(QStringLiteral("one/photo.bmp"), bmpBytesOf(first));
    const QString inSecond = file(QStringLiteral("two/photo.jpg"), jpegBytesOf(second));
    const QString output = outPath(QStringLiteral("photo.bmp"));

    // All three inputs lead to photo.bmp, the last being the first input given again. The first
    // claims the name, so one of three is written.
    const RunResult run =
        runFindEdges({QStringLiteral("--format=bmp"), QStringLiteral("--output-dir"), outDir(),
                      inFirst, inSecond, inFirst});
    EXPECT_EQ(run.exitCode, 1);
    QStringList lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 3) << run.err.toStdString();
    expectSummary(lines, 1, 3);
    // With the summary gone, the refusals are sorted on both sides, so the test does not depend on
    // the order in which they were printed.
    lines.removeLast();
    lines.sort();
    // Both paths go into one arg call, which fills the places in a single pass; a percent sign in
    // the first path cannot be taken for the second place.
    const auto refused = [&](const QString& input) {
        return about(
            input,
            QStringLiteral("not written: %1 is already the output of %2").arg(output, inFirst));
    };
    // The repeated input is refused in favour of itself, so its message names the same file as
    // input and as owner of the output.
    QStringList expected{refused(inSecond), refused(inFirst)};
    expected.sort();
    EXPECT_EQ(lines, expected);
    EXPECT_EQ(namesIn(outDir()), QStringList{QStringLiteral("photo.bmp")});
    EXPECT_EQ(readAllBytes(output), bmpBytesOf(edgesOf(first, 49)));
}

// Outputs of different names that are one file, as "Photo.jpg" and
// "photo.jpg" are on a file system that ignores case: here a link in the
// output folder makes b's output the file a's output is written to.
struct OneFileCase : NamedCase<OneFileCase, std::string> {
    // Makes out/b.bmp another name of out/a.bmp.
    std::function<void(const QString& a, const QString& b)> join;
};

// Adds a parameter to the batch fixture, so that the one test body runs once for each way of
// joining the two output names.
class CliBatchOneFile : public CliBatch, public ::testing::WithParamInterface<OneFileCase> {};

TEST_P(CliBatchOneFile, WritesOnlyTheFirst) {
    const Picture a = scene(30, 20), b = scene(20, 30);
    const QString inA = file(QStringLiteral("in/a.bmp"), bmpBytesOf(a));
    const QString inB = file(QStringLiteral("in/b.bmp"), bmpBytesOf(b));
    const QString outA = outPath(QStringLiteral("a.bmp")), outB = outPath(QStringLiteral("b.bmp"));
    // The names are joined before the run starts, so the program meets the link or the shared file
    // already in place.
    GetParam().join(outA, outB);

    const RunResult run = runFindEdges({QStringLiteral("--output-dir"), outDir(), inA, inB});
    EXPECT_EQ(run.exitCode, 1);
    QStringList lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 2) << run.err.toStdString();
    expectSummary(lines, 1, 2);
    // The earlier input on the command line keeps the file, so the refusal names b's output and a
    // as its owner.
    EXPECT_EQ(
        lines[0],
        about(inB, QStringLiteral("not written: %1 is already the output of %2").arg(outB, inA)));
    // Both names lead to this file, so a write through b.bmp would have replaced a's edges here.
    EXPECT_EQ(readAllBytes(outA), bmpBytesOf(edgesOf(a, 49)));
}

INSTANTIATE_TEST_SUITE_P(
    Names, CliBatchOneFile,
    ::testing::Values(OneFileCase{"link-to-the-first-output-not-yet-there",
                                  [](const QString&, const QString& b) {
                                      // The target is relative and so resolves inside the output
                                      // folder, to out/a.bmp. That file does not exist yet, which
                                      // leaves the link dangling when the run begins.
                                      ASSERT_TRUE(QFile::link(QStringLiteral("a.bmp"), b));
                                  }},
                      OneFileCase{"two-names-of-a-file-already-there",
                                  [](const QString& a, const QString& b) {
                                      // A hard link needs an existing file, hence the old content
                                      // written first.
                                      ASSERT_TRUE(writeAllBytes(a, QByteArray("old")));
                                      // Unlike a symbolic link, neither name points to the other,
                                      // so resolving paths cannot show that they are one file;
                                      // only the file's identity can.
                                      ASSERT_EQ(::link(QFile::encodeName(a).constData(),
                                                       QFile::encodeName(b).constData()),
                                                0);
                                  }}),
    caseName);

// The system's reason: a missing folder, and a file where the folder
// should be.
TEST_F(CliBatch, OutputFolderThatIsNoFolderWritesNothing) {
    const QString in = file(QStringLiteral("a.bmp"), bmpBytesOf(scene()));
    const QString missing = path(QStringLiteral("nowhere"));
    const QString aFile = file(QStringLiteral("in.bmp"), bmpBytesOf(scene()));
    for (const auto& [folder, reason] :
         {std::pair{missing, QStringLiteral("No such file or directory")},
          std::pair{aFile, QStringLiteral("Not a directory")}}) {
        // The same good input is used both times, so the folder alone makes the run fail.
        const RunResult run = runFindEdges({QStringLiteral("--output-dir"), folder, in});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(
            linesOf(run.err),
            QStringList{
                QStringLiteral("findedges: %1: %2; nothing was written").arg(folder, reason)});
    }
    // The run must neither create the missing folder nor touch the file that stood in its place.
    EXPECT_FALSE(QFileInfo::exists(missing));
    EXPECT_EQ(readAllBytes(aFile), bmpBytesOf(scene()));
}

// The batch's outputs go into the folder its inputs are in: each would
// replace its own input, which no batch may do.
TEST_F(CliBatch, NeverWritesOverAnInput) {
    const QByteArray a = bmpBytesOf(scene(30, 20)), b = bmpBytesOf(scene(20, 30));
    const QString inA = file(QStringLiteral("a.bmp"), a);
    const QString inB = file(QStringLiteral("b.BMP"), b);
    const QByteArray jpegC = jpegBytesOf(scene(9, 9));
    // c.jpg would write c.bmp, which is the next input.
    const QString inC = file(QStringLiteral("c.jpg"), jpegC);
    const QByteArray d = bmpBytesOf(scene(8, 8));
    const QString inD = file(QStringLiteral("c.bmp"), d);
    const RunResult run =
        runFindEdges({QStringLiteral("--format=bmp"), QStringLiteral("--output-dir"), dir.path(),
                      inA, inB, inC, inD});
    EXPECT_EQ(run.exitCode, 1);
    QStringList lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 4) << run.err.toStdString();
    // Only b.BMP is written: a.bmp and c.bmp lead back to themselves, and c.jpg leads to c.bmp.
    expectSummary(lines, 1, 4);
    lines.removeLast();
    lines.sort();
    const auto refused = [&](const QString& input, const QString& output) {
        return about(input, QStringLiteral("not written: %1 is one of the inputs").arg(output));
    };
    // Both inputs that lead to c.bmp get the message about inputs, not the one about an output
    // already taken: c.jpg gains no claim on the name that c.bmp could collide with.
    QStringList expected{refused(inA, dir.path() + QStringLiteral("/a.bmp")),
                         refused(inC, dir.path() + QStringLiteral("/c.bmp")),
                         refused(inD, dir.path() + QStringLiteral("/c.bmp"))};
    expected.sort();
    EXPECT_EQ(lines, expected);
    // b.BMP writes b.bmp, a file of its own.
    EXPECT_EQ(readAllBytes(inA), a);
    // This expects a file system that tells b.BMP from b.bmp; where case is ignored they would be
    // one file.
    EXPECT_EQ(readAllBytes(inB), b);
    EXPECT_EQ(readAllBytes(inC), jpegC);
    EXPECT_EQ(readAllBytes(inD), d);
    EXPECT_EQ(readAllBytes(path(QStringLiteral("b.bmp"))),
              bmpBytesOf(edgesOf(bmpPictureOf(b), 49)));
}

TEST_F(CliBatch, AnOutputThatIsAnInputUnderAnotherNameIsRefusedToo) {
    const QByteArray a = bmpBytesOf(scene(30, 20));
    const QString inA = file(QStringLiteral("a.bmp"), a);
    // out/a.bmp is a link to the input.
    ASSERT_TRUE(QFile::link(inA, outPath(QStringLiteral("a.bmp"))));
    const RunResult run = runFindEdges({QStringLiteral("--output-dir"), outDir(), inA});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(linesOf(run.err).first(),
              about(inA, QStringLiteral("not written: %1 is one of the inputs")
                             .arg(outPath(QStringLiteral("a.bmp")))));
    // Writing through the link would have changed these bytes.
    EXPECT_EQ(readAllBytes(inA), a);
}

TEST_F(CliBatch, PngOutputsAsFormatAsks) {
    const Picture picture = scene();
    const QString in = file(QStringLiteral("a.bmp"), bmpBytesOf(picture));
    // The format is given here as a separate word, while other tests join it with an equals sign;
    // both spellings must work.
    const RunResult run = runFindEdges({QStringLiteral("--format"), QStringLiteral("png"),
                                        QStringLiteral("--output-dir"), outDir(), in});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readAllBytes(outPath(QStringLiteral("a.png"))),
              pictureFileBytes(edgesOf(picture, 49), FormatId::Png));
}

// The progress bar redraws itself with the terminal's erase sequence, but
// only where the terminal takes it; the summary counts only pictures done.
TEST_F(CliBatch, ProgressBarOnATerminalWithoutEscapesWhereTheTerminalIsDumb) {
    const QString good = file(QStringLiteral("a.bmp"), bmpBytesOf(scene()));
    const QString bad = file(QStringLiteral("b.bmp"), QByteArray("no picture"));
    for (const char* term : {"TERM=xterm", "TERM=dumb"}) {
        SCOPED_TRACE(term);
        RunSetup setup;
        // Standard error is a pseudo-terminal here, so the bar and the messages arrive mixed in
        // one stream; the checks look for pieces of text instead of whole lines.
        setup.stderrTerminal = true;
        setup.environment = {term};
        const RunResult run =
            runFindEdges({QStringLiteral("--output-dir"), outDir(), good, bad}, setup);
        EXPECT_EQ(run.exitCode, 1);
        // The bar counts inputs dealt with, failed ones too, so it reaches 2/2 although only one
        // picture is written.
        EXPECT_TRUE(run.err.contains("2/2 files")) << run.err.toStdString();
        // Compares two truths: the escape character must be there for xterm and must be absent for
        // dumb.
        EXPECT_EQ(run.err.contains("\x1b"), std::string(term) == "TERM=xterm")
            << run.err.toStdString();
        EXPECT_TRUE(run.err.contains("findedges: 1 of 2 pictures written, 1 failed"));
    }
}

TEST_F(CliBatch, RateCountsOnlyPicturesDone) {
    const QString bad = file(QStringLiteral("b.bmp"), QByteArray("no picture"));
    const RunResult run = runFindEdges({QStringLiteral("--output-dir"), outDir(), bad});
    EXPECT_EQ(run.exitCode, 1);
    // The leading space matters: without it a rate of 10.0 would match as well. Nothing was
    // written, so the rate is zero however long the run took.
    EXPECT_TRUE(run.err.contains(" 0.0 pictures/s)")) << run.err.toStdString();
}

// Starts findedges with its outputs in files; gives its process id.
pid_t startFindEdges(const QStringList& words, const QString& out, const QString& err,
                     const std::function<void()>& inChild = {}) {
    // Holds the bytes that args points into. It is filled completely before any pointer is taken,
    // because growing the vector could move the strings.
    std::vector<std::string> argv{FINDEDGES_BINARY};
    for (const QString& word : words)
        argv.push_back(QFile::encodeName(word).toStdString());
    std::vector<char*> args;
    for (std::string& word : argv)
        args.push_back(word.data());
    // execv finds the end of the words by this null pointer.
    args.push_back(nullptr);
    const std::string outName = QFile::encodeName(out).toStdString();
    const std::string errName = QFile::encodeName(err).toStdString();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Truncating gives each run empty files, so what a test reads back comes from its own run
        // and not from an earlier one.
        const int o = ::open(outName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int e = ::open(errName.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(o, 1);
        ::dup2(e, 2);
        // An ignored signal stays ignored across exec. If the test itself was started with one of
        // these ignored, the program would inherit that and outlast the signal.
        for (const int signal : {SIGINT, SIGTERM, SIGHUP})
            ::signal(signal, SIG_DFL);
        // Runs after the redirection and before exec, in the child alone: environment and limits
        // set here reach the program and leave the test's own untouched.
        if (inChild) inChild();
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    // The caller has to wait for this process; a negative value means that the fork failed.
    return pid;
}

// Batches whose outputs replace old files, each stopped by SIGTERM, SIGINT
// or SIGHUP just as its k-th temporary appears (k at random), with
// unnamed and with named temporaries: none is left, and no save reports a
// failure the signal made.
TEST_F(CliBatch, SignalsAtRandomPointsLeaveNoTemporary) {
    constexpr int Pictures = 16, Runs = 30;
    QStringList inputs;
    for (int i = 0; i < Pictures; ++i) {
        inputs.append(file(QStringLiteral("p%1.bmp").arg(i), bmpBytesOf(scene(60 + i, 40))));
        file(QStringLiteral("out/p%1.bmp").arg(i), QByteArray("an old picture"));
    }
    // The seed appears in the trace of a failure, so the same sequence of k can be drawn again,
    // though the timing of a run cannot be repeated.
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    const int stops[] = {SIGTERM, SIGINT, SIGHUP};
    for (int run = 0; run < Runs; ++run) {
        // Remainders by 3 and by 2 pair each signal with both kinds of temporary, five times each
        // in 30 runs. Run 7, for example, gives SIGINT (7 % 3 = 1) with named temporaries (7 % 2 =
        // 1).
        const int signal = stops[run % 3];
        const bool named = run % 2 == 1;
        const int k = std::uniform_int_distribution<int>(1, Pictures)(random);
        // The watch is set up before the process starts, so that no early event is missed, and
        // closes on exec so that the program does not hold it.
        const int watch = ::inotify_init1(IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, QFile::encodeName(outDir()).constData(),
                                      IN_CREATE | IN_MOVED_TO),
                  0);
        const pid_t pid =
            startFindEdges(QStringList{QStringLiteral("--jobs"), QStringLiteral("4"),
                                       QStringLiteral("--output-dir"), outDir()} +
                               inputs,
                           path(QStringLiteral("stdout")), path(QStringLiteral("stderr")), [named] {
                               if (named) ::setenv("VFE_TEST_NO_TMPFILE", "1", 1);
                           });
        ASSERT_GT(pid, 0);
        // Every event until the k-th temporary, or the run's end.
        int seen = 0;
        // The bytes are read as inotify_event records below, so the buffer needs their alignment.
        alignas(inotify_event) char events[4096];
        while (seen < k) {
            // After 200 ms without an event the loop checks whether the process has ended;
            // otherwise a run with fewer than k temporaries would keep it waiting for ever.
            pollfd ready{watch, POLLIN, 0};
            if (::poll(&ready, 1, 200) == 0) {
                if (::waitpid(pid, nullptr, WNOHANG) == pid) break;
                continue;
            }
            const ssize_t n = ::read(watch, events, sizeof events);
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(events + at);
                // An event about the folder itself has length 0 and no name to read.
                if (event->len > 0 && std::strstr(event->name, ".velmora-")) ++seen;
                // Records vary in size: the fixed header is followed by len bytes of name, padding
                // included. A failed or empty read gives n of 0 or less and skips the loop.
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        ::kill(pid, signal);
        // Zero reads as a normal exit with status 0. It stays so when the loop above has already
        // collected the process and this second wait finds nothing.
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(watch);
        const QString err = QString::fromLocal8Bit(readAllBytes(path(QStringLiteral("stderr"))));
        SCOPED_TRACE(QStringLiteral("seed %1, run %2, signal %3, temporary %4%5")
                         .arg(seed)
                         .arg(run)
                         .arg(signal)
                         .arg(k)
                         .arg(named ? QStringLiteral(", named") : QString())
                         .toStdString());
        // namesIn lists hidden files too, so a temporary whose name starts with a dot is caught
        // here.
        for (const QString& name : namesIn(outDir()))
            EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString();
        EXPECT_FALSE(err.contains(QStringLiteral("Cannot create"))) << err.toStdString();
        // Both ends are allowed, since the signal may come when the last picture is already done.
        EXPECT_TRUE(WIFSIGNALED(status) || WIFEXITED(status));
    }
}

// Under a low limit on open files, however many pictures at once are asked
// for: every picture is written, fewer at once with a note, and no backup
// is ever reported.
TEST_F(CliBatch, KeepsUnderTheOpenFileLimit) {
    // Far fewer than the 4096 jobs asked for, so the number of pictures is the figure that the
    // note below must name.
    constexpr int Pictures = 40;
    QStringList inputs;
    for (int i = 0; i < Pictures; ++i) {
        inputs.append(file(QStringLiteral("p%1.bmp").arg(i), bmpBytesOf(scene(30, 20 + i))));
        file(QStringLiteral("out/p%1.bmp").arg(i), QByteArray("an old picture"));
    }
    // The second pass replaces the outputs of the first, so both limits are tried on files that
    // already exist.
    for (const int limit : {16, 40}) {
        const pid_t pid =
            startFindEdges(QStringList{QStringLiteral("--jobs"), QStringLiteral("4096"),
                                       QStringLiteral("--output-dir"), outDir()} +
                               inputs,
                           path(QStringLiteral("stdout")), path(QStringLiteral("stderr")), [limit] {
                               // Soft and hard limit are equal, so the program cannot raise its
                               // own allowance.
                               const rlimit files{rlim_t(limit), rlim_t(limit)};
                               ::setrlimit(RLIMIT_NOFILE, &files);
                               // A flood of messages ends the run rather than fill the disk.
                               const rlimit bytes{rlim_t(16) << 20, rlim_t(16) << 20};
                               ::setrlimit(RLIMIT_FSIZE, &bytes);
                               ::signal(SIGXFSZ, SIG_DFL);
                           });
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        const QStringList lines = linesOf(readAllBytes(path(QStringLiteral("stderr"))));
        SCOPED_TRACE(limit);
        // Checked first because the exit status has a meaning only after a normal exit; a run
        // ended by SIGXFSZ stops the test here.
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0) << lines.join('\n').toStdString();
        // One note about the lowered number and the summary; a message for any single picture
        // would make a third line.
        ASSERT_EQ(lines.size(), 2) << lines.join('\n').toStdString();
        // For limit 16 the note must say "rather than 40: the limit of 16 open files". The number
        // actually used is left open, as any count of digits will match.
        EXPECT_TRUE(QRegularExpression(
                        QStringLiteral("^findedges: \\d+ pictures at a time rather than %1: the "
                                       "limit of %2 open files leaves room for no more$")
                            .arg(Pictures)
                            .arg(limit))
                        .match(lines[0])
                        .hasMatch())
            << lines[0].toStdString();
        expectSummary(lines, Pictures, Pictures);
        // Exactly one name for each picture, hidden ones counted, so neither a temporary nor a
        // backup of an old file may remain.
        EXPECT_EQ(namesIn(outDir()).size(), Pictures);
    }
}

} // namespace
