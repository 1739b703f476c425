// findedges: the window program's edge finding from the command line, for
// one picture or many. See findedges.1 for the whole story.
#include "Batch.h"
#include "CommandLine.h"
#include "Conversion.h"
#include "Processors.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

namespace {

// True when the text reached standard output.
bool print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    return std::fflush(stdout) == 0 && !std::ferror(stdout);
}

Conversion conversionOf(const CommandLine& line) {
    Conversion conversion;
    conversion.format = line.format;
    conversion.depth = line.depth;
    conversion.findEdges = line.findEdges;
    conversion.sync = line.sync ? FileSync::BeforeReplacing : FileSync::BySystem;
    return conversion;
}

int runSingle(const CommandLine& line) {
    Conversion conversion = conversionOf(line);
    conversion.input = line.inputs.front();
    conversion.output = line.output;
    conversion.threads = processorsAvailable();
    const ConversionOutcome outcome = convertPicture(conversion, [](const std::string& message) {
        std::fprintf(stderr, "findedges: %s\n", message.c_str());
    });
    bool infoPrinted = true;
    if (line.info && outcome.read) {
        const RowFormat& read = *outcome.read;
        infoPrinted =
            print("source " + std::to_string(read.width) + "x" + std::to_string(read.height) + " " +
                  std::to_string(read.bitsPerPixel) + "\n");
        if (!infoPrinted) std::fprintf(stderr, "findedges: cannot write to standard output\n");
    }
    return outcome.written && infoPrinted ? 0 : 1;
}

int runMany(const CommandLine& line) {
    BatchSettings settings;
    settings.conversion = conversionOf(line);
    settings.outputDir = line.outputDir;
    settings.workers = int(std::max(1u, std::thread::hardware_concurrency()));
    settings.bar = BatchConsole::barFor(stderr);
    return runBatch(line.inputs, settings, stderr);
}

} // namespace

int main(int argc, char** argv) {
    // A file-size limit (ulimit -f) would end the run in the middle of a
    // write; ignored, it makes that write fail (EFBIG), and the run reports
    // it and leaves the output as it was.
    std::signal(SIGXFSZ, SIG_IGN);
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (!parsed.usageError.empty()) {
        std::fprintf(stderr, "findedges: %s\n%s\n", parsed.usageError.c_str(),
                     tryHelpText().c_str());
        return 2;
    }
    switch (parsed.line.mode) {
    case CommandLine::Mode::Help:
        return print(helpText()) ? 0 : 1;
    case CommandLine::Mode::Version:
        return print(versionText()) ? 0 : 1;
    case CommandLine::Mode::Batch:
        return runMany(parsed.line);
    case CommandLine::Mode::Single:
        break;
    }
    return runSingle(parsed.line);
}
