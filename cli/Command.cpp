// The findedges command as a whole: the single and batch forms, --help and
// --version, every message. Built as the module findedges-cli.so, which
// the findedges program (main.cpp) hands each run it does not do itself.
#include "BatchConsole.h"
#include "BatchRun.h"
#include "CommandLine.h"
#include "PictureConversion.h"

#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <thread>

namespace {

void print(std::FILE* stream, const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream);
}

int runSingle(const CommandLine& line) {
    ConversionSettings settings;
    settings.depth = line.depth;
    settings.findEdges = line.findEdges;
    settings.jpeg = writesJpeg(line);
    settings.sync = line.sync;
    const auto report = [](const QString& message) { print(stderr, message + QLatin1Char('\n')); };
    const auto info = [&](const SourceInfo& source) {
        if (!line.info) return;
        print(stdout, QStringLiteral("source %1x%2 %3\n")
                          .arg(source.width)
                          .arg(source.height)
                          .arg(source.bitsPerPixel));
        std::fflush(stdout);
    };
    const ConversionOutcome outcome =
        convertPicture(line.inputs.first(), line.output, settings, report, info);
    return outcome.written ? 0 : 1;
}

int runMany(const CommandLine& line) {
    BatchSettings settings;
    settings.conversion.depth = line.depth;
    settings.conversion.findEdges = line.findEdges;
    settings.conversion.jpeg = line.jpeg;
    settings.conversion.sync = line.sync;
    settings.outputDir = line.outputDir;
    settings.workers = int(std::max(1u, std::thread::hardware_concurrency()));
    settings.showProgress = BatchConsole::isTerminal(stderr);
    return runBatch(line.inputs, settings, stderr);
}

} // namespace

// The whole command, as findedges --help describes it; findedges hands
// every run it does not do itself to this.
extern "C" __attribute__((visibility("default"))) int vfe_findedges_main(int argc, char** argv) {
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args.append(QString::fromLocal8Bit(argv[i]));

    const ParsedCommandLine parsed = parseCommandLine(args);
    if (!parsed.usageError.isEmpty()) {
        print(stderr, QStringLiteral("findedges: %1\n%2\n").arg(parsed.usageError, tryHelpText()));
        return 2;
    }
    switch (parsed.line.mode) {
    case CommandLine::Mode::Help:
        print(stdout, helpText());
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mode::Version:
        print(stdout, versionText());
        return std::fflush(stdout) == 0 ? 0 : 1;
    case CommandLine::Mode::Batch:
        return runMany(parsed.line);
    case CommandLine::Mode::Single:
        break;
    }
    return runSingle(parsed.line);
}
