// Wrong usage ends with status 2 before anything is read or written;
// --help and --version answer on stdout.
#include "CaseNames.h"
#include "CliTestSupport.h"

#include <QTemporaryDir>

using namespace cli_test;

namespace {

// Second and last line of every usage error in the table below. Output is compared byte for byte,
// so the trailing newline counts.
const QByteArray TryHelp("Try 'findedges --help' for more information.\n");

// An aggregate with a base: the first string in each initialiser goes to the base as the case's
// name, then args, then problem. Reordering the two fields breaks every entry of the table.
struct UsageCase : NamedCase<UsageCase> {
    // "IN" and "OUT" stand for a readable picture and an output path.
    QStringList args;
    // What the first line says after "findedges: ".
    const char* problem;
};

class CliUsageErrors : public ::testing::TestWithParam<UsageCase> {};

// Each case runs the program once in its own fresh directory, then checks the status, both streams
// and what the directory holds.
TEST_P(CliUsageErrors, EndWithStatusTwoAndTouchNothing) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString in = dir.filePath(QStringLiteral("in.bmp"));
    const QString out = dir.filePath(QStringLiteral("out.bmp"));
    // A real picture stands at the input path, so a refusal cannot come from a file that fails to
    // open.
    ASSERT_TRUE(writeAllBytes(in, bmpBytesOf(scene())));
    QStringList args;
    // Only an argument that is exactly "IN" or "OUT" is replaced; "-", "." and "third.bmp" pass
    // through as they are. {"--depth", "256", "IN", "OUT"} becomes --depth 256, then the two full
    // paths.
    for (const QString& a : GetParam().args)
        args.append(a == QLatin1String("IN") ? in : a == QLatin1String("OUT") ? out : a);

    const RunResult run = runFindEdges(args);
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(run.out, QByteArray());
    // The whole of stderr is compared, so an extra warning or a second complaint fails the case.
    // NoOutput, for one, expects "findedges: OUTPUT is missing", a newline and TryHelp.
    EXPECT_EQ(run.err, QByteArray("findedges: ") + GetParam().problem + "\n" + TryHelp);
    // With in.bmp as the only name, neither out.bmp nor a temporary file was left beside it.
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("in.bmp")});
}

// Options are tried after the operands as well as before them. "--q" and "--qu" both begin
// "--quality" and "--quiet", so neither can be settled; for "--qu=50" the message names the option
// without its value. A new case needs a name of its own, since caseName supplies the test's name
// and gtest refuses duplicates.
INSTANTIATE_TEST_SUITE_P(
    Cases, CliUsageErrors,
    ::testing::Values(
        UsageCase{"NoOperands", {}, "INPUT and OUTPUT are missing"},
        UsageCase{"NoOutput", {"IN"}, "OUTPUT is missing"},
        UsageCase{"ThreeOperands",
                  {"IN", "OUT", "third.bmp"},
                  "too many operands (starting at 'third.bmp'); for many pictures use "
                  "--output-dir DIR"},
        UsageCase{"DepthTooHigh",
                  {"--depth", "256", "IN", "OUT"},
                  "depth must be a whole number from 0 to 255, not '256'"},
        UsageCase{"DepthNegative",
                  {"--depth=-1", "IN", "OUT"},
                  "depth must be a whole number from 0 to 255, not '-1'"},
        UsageCase{"DepthNotANumber",
                  {"--depth", "deep", "IN", "OUT"},
                  "depth must be a whole number from 0 to 255, not 'deep'"},
        UsageCase{"DepthWithoutValue", {"IN", "OUT", "--depth"}, "option '--depth' needs a value"},
        UsageCase{"ValueForAFlag", {"--jpeg=yes", "IN", "OUT"}, "option '--jpeg' takes no value"},
        UsageCase{"UnknownOption", {"--fast", "IN", "OUT"}, "unknown option '--fast'"},
        UsageCase{"ShortOptionUnknown", {"-d", "3", "IN", "OUT"}, "unknown option '-d'"},
        UsageCase{"BatchWithoutInputs", {"--output-dir", "."}, "no INPUT given"},
        UsageCase{"BatchWithInfo",
                  {"--info", "--output-dir", ".", "IN"},
                  "--info cannot be used with --output-dir"},
        UsageCase{"BatchFromStandardInput",
                  {"--output-dir", ".", "-"},
                  "standard input ('-') cannot be an INPUT with --output-dir"},
        UsageCase{"UnknownFormat",
                  {"--format", "gif", "IN", "-"},
                  "format must be bmp, jpeg, png, tiff or webp, not 'gif'"},
        UsageCase{"VerboseOnStandardOutput",
                  {"--verbose", "IN", "-"},
                  "--verbose cannot be used when OUTPUT is standard output ('-')"},
        UsageCase{"BatchWithVerbose",
                  {"--verbose", "--output-dir", ".", "IN"},
                  "--verbose cannot be used with --output-dir"},
        UsageCase{"InfoWithVerbose",
                  {"--info", "--verbose", "IN", "OUT"},
                  "--info only reads; --verbose prints the line while writing OUTPUT"},
        UsageCase{"InfoWithoutInputs", {"--info"}, "no INPUT given"},
        UsageCase{"AmbiguousOption",
                  {"--q", "50", "IN", "OUT"},
                  "option '--q' is ambiguous: it may be '--quality' or '--quiet'"},
        UsageCase{"AmbiguousOptionWithValue",
                  {"IN", "OUT", "--qu=50"},
                  "option '--qu' is ambiguous: it may be '--quality' or '--quiet'"},
        UsageCase{"UnknownSubsampling",
                  {"--subsample", "4:2:2", "IN", "OUT"},
                  "subsample must be auto, on or off, not '4:2:2'"}),
    caseName);

// The relative path "-picture" must not exist in the directory the program runs in, because the
// test relies on the open failing.
TEST(CliUsage, DoubleDashMakesTheRestOperands) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A path beginning with "-" would otherwise be an unknown option; this
    // one names no format, so the open's own message shows it was taken as
    // a path.
    const RunResult run = runFindEdges({QStringLiteral("--"), QStringLiteral("-picture"),
                                        dir.filePath(QStringLiteral("out.bmp"))});
    // Status 1, not 2: the command line was accepted and the failure came later, from the picture.
    // For the same reason the message has no TryHelp line after it.
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              QByteArray("findedges: Please open a valid bitmap .BMP or .JPEG /JPG file\n"));
}

TEST(CliUsage, HelpDescribesTheCommandOnStdout) {
    // Both spellings must pass the same checks; the option is streamed into the status, stderr and
    // first-line checks to tell which one failed.
    for (const char* option : {"--help", "-h"}) {
        const RunResult run = runFindEdges({QString::fromLatin1(option)});
        EXPECT_EQ(run.exitCode, 0) << option;
        EXPECT_EQ(run.err, QByteArray()) << option;
        const QString help = QString::fromUtf8(run.out);
        EXPECT_TRUE(help.startsWith(QLatin1String("Usage: findedges [OPTION]... INPUT OUTPUT\n")))
            << option;
        // Only these fragments are required, so the text around them can be reworded freely, but
        // changing one of them in the help means changing it here.
        for (const char* word : {"--output-dir DIR", "--no-edges", "--sync", "--version",
                                 "--format FORMAT", "default 49", "whatever its letter case",
                                 "case-sensitive", ".png", "standard input", "Exit status"})
            EXPECT_TRUE(help.contains(QLatin1String(word))) << word;
    }
}

TEST(CliUsage, HelpWinsOverEverythingAfterIt) {
    // 999 is outside 0 to 255 and there are no operands, so reading on past --help would end with
    // status 2.
    const RunResult run =
        runFindEdges({QStringLiteral("--help"), QStringLiteral("--depth"), QStringLiteral("999")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.out.startsWith("Usage: findedges"));
}

TEST(CliUsage, VersionNamesTheProgramAndItsVersion) {
    const RunResult run = runFindEdges({QStringLiteral("--version")});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, QByteArray());
    // VFE_VERSION is joined to its neighbours by the compiler, so it has to be defined as a string
    // literal.
    EXPECT_EQ(run.out, QByteArray("findedges (Velmora FIND EDGES) " VFE_VERSION "\n"));
}

} // namespace
