// findedges: the window program's edge finding from the command line, for
// one picture, for many into a folder, or for only the headers of pictures
// (--info). See findedges(1) (packaging/findedges.1) for the whole story.
#include "Batch.h"
#include "BatchInputs.h"
#include "CommandLine.h"
#include "Conversion.h"
#include "Processors.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <string>

namespace {

// True when the text reached standard output; else says so.
bool print(const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    std::fprintf(stderr, "findedges: cannot write to standard output\n");
    return false;
}

Conversion conversionOf(const CommandLine& line) {
    Conversion conversion;
    conversion.format = line.format;
    conversion.writeSettings.jpeg = line.jpeg;
    if (line.qualityGiven) conversion.writeSettings.webpQuality = line.jpeg.quality;
    conversion.keepMetadata = !line.strip;
    conversion.autorotate = line.autorotate;
    conversion.depth = line.depth;
    conversion.findEdges = line.findEdges;
    conversion.sync = line.sync ? FileSync::BeforeReplacing : FileSync::BySystem;
    conversion.strict = line.strict;
    return conversion;
}

// The threads a run keeps busy at most: --jobs, else the processors the
// process may run on.
int threadsFor(const CommandLine& line) {
    return line.jobs > 0 ? line.jobs : processorsAvailable();
}

std::string sourceLine(const RowFormat& read) {
    return "source " + std::to_string(read.width) + "x" + std::to_string(read.height) + " " +
           std::to_string(read.bitsPerPixel) + "\n";
}

int runSingle(const CommandLine& line) {
    Conversion conversion = conversionOf(line);
    conversion.input = line.inputs.front();
    conversion.output = line.output;
    conversion.threads = threadsFor(line);
    const std::string name = printable(conversion.input);
    const ConversionOutcome outcome = convertPicture(
        conversion,
        [](const std::string& message) {
            std::fprintf(stderr, "findedges: %s\n", message.c_str());
        },
        [&](const std::string& warning) {
            std::fprintf(stderr, "findedges: %s: %s\n", name.c_str(), warning.c_str());
        });
    if (!outcome.written) return 1;
    if (line.verbose && outcome.read && !print(sourceLine(*outcome.read))) return 1;
    return 0;
}

// Only the headers, a line for each input (led by its name where there are
// several), nothing written.
int runInfo(const CommandLine& line) {
    const bool named = line.inputs.size() > 1;
    bool allRead = true;
    for (const std::string& input : line.inputs) {
        Conversion conversion = conversionOf(line);
        conversion.input = input;
        const std::string name = printable(input);
        const std::string lead = named ? "findedges: " + name + ": " : "findedges: ";
        const ConversionOutcome outcome = convertPicture(
            conversion,
            [&](const std::string& message) {
                std::fprintf(stderr, "%s%s\n", lead.c_str(), message.c_str());
            },
            [&](const std::string& warning) {
                std::fprintf(stderr, "findedges: %s: %s\n", name.c_str(), warning.c_str());
            });
        if (!outcome.read) {
            allRead = false;
            continue;
        }
        if (!print((named ? name + ": " : "") + sourceLine(*outcome.read))) return 1;
    }
    return allRead ? 0 : 1;
}

int runMany(const CommandLine& line) {
    const BatchInputs inputs = batchInputsOf(line);
    if (!inputs.failure.empty()) {
        std::fprintf(stderr, "findedges: %s\n", inputs.failure.c_str());
        return 1;
    }
    BatchSettings settings;
    settings.conversion = conversionOf(line);
    settings.outputDir = line.outputDir;
    // Pictures at once, each with its share of the threads.
    const int threads = threadsFor(line);
    settings.workers = std::clamp(int(inputs.names.size()), 1, threads);
    settings.conversion.threads = threads / settings.workers;
    settings.bar = line.quiet ? BatchConsole::Bar::None : BatchConsole::barFor(stderr);
    settings.quiet = line.quiet;
    return runBatch(inputs.names, settings, stderr);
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
    case CommandLine::Mode::Info:
        return runInfo(parsed.line);
    case CommandLine::Mode::Single:
        break;
    }
    return runSingle(parsed.line);
}
