// What the findedges command line asks for, and the texts of --help and
// --version. The words are taken as the bytes they are (getopt_long), so a
// file name that is not valid UTF-8 is read and written under exactly that
// name. Parsing never touches a file: it only sorts the words, and every
// usage error is found before any work starts.
#pragma once

#include "Conversion.h"
#include "PictureFiles.h"

#include <string>
#include <vector>

// The depth slider's start position in the window program.
inline constexpr int DefaultDepth = 49;
inline constexpr int MaxDepth = 255;

struct CommandLine {
    enum class Mode { Single, Batch, Help, Version };
    Mode mode = Mode::Single;
    int depth = DefaultDepth;
    bool findEdges = true;
    bool info = false;
    // Each output synced to the disk before it replaces the old file.
    bool sync = false;
    // The format of every output: from OUTPUT's name in single mode (from
    // --format where OUTPUT is "-"), from --format in batch mode.
    OutputFormat format = OutputFormat::Bmp;
    std::string outputDir;
    // Single mode: exactly one input and the output. Batch: one or more.
    std::vector<std::string> inputs;
    std::string output;
};

struct ParsedCommandLine {
    CommandLine line;
    // Empty when the words made sense; otherwise what was wrong, one line.
    std::string usageError;
};

// argv[0] is the program's name.
ParsedCommandLine parseCommandLine(int argc, char** argv);

// The format a name asks for by its ending: .bmp, .jpg, .jpeg or .png in
// any letter case; false for any other name.
bool formatOfName(const std::string& name, OutputFormat& format);
// The ending a batch output takes for the format.
const char* extensionOf(OutputFormat format);

std::string helpText();
std::string versionText();
// Printed under a usage error.
std::string tryHelpText();
