// What the findedges command line asks for, and the texts of --help and
// --version (HelpText.cpp). The words are taken as the bytes they are (getopt_long), so a
// file name that is not valid UTF-8 is read and written under exactly that
// name. Parsing never touches a file: it only sorts the words, and every
// usage error is found before any work starts.
#pragma once

#include "Conversion.h"
#include "PictureFiles.h"

#include <optional>
#include <string>
#include <vector>

inline constexpr int MaxDepth = 255;
inline constexpr int MaxJobs = 4096;

struct CommandLine {
    enum class Mode { Single, Batch, Info, Help, Version };
    Mode mode = Mode::Single;
    int depth = edges::DefaultDepth;
    bool findEdges = true;
    // Info mode: only the inputs' headers are read, a line printed for each.
    bool info = false;
    // Single mode: the source line printed once the output is written.
    bool verbose = false;
    // Each output synced to the disk before it replaces the old file.
    bool sync = false;
    // The input's metadata left out of the output.
    bool strip = false;
    // Each picture turned upright by its EXIF orientation before the pass.
    bool autorotate = false;
    // No progress bar and no summary line in a batch.
    bool quiet = false;
    // A reader's warning is an error: nothing is written.
    bool strict = false;
    // JPEG outputs: findedges leaves the colour at full resolution from
    // quality 90 up unless told.
    JpegOptions jpeg{DefaultJpegQuality, ChromaSubsampling::Auto};
    // --quality was given: WebP outputs below 100 are then lossy.
    bool qualityGiven = false;
    // Pictures done at once in a batch; 0 for one per processor this
    // process may run on.
    int jobs = 0;
    // The format of every output: from OUTPUT's name in single mode (from
    // --format where OUTPUT is "-"), from --format in batch mode; none
    // given: each output takes its input's format.
    std::optional<FormatId> format;
    std::string outputDir;
    // A file of more inputs ("-": standard input), one a line or, with
    // nulSeparated, each ended by a NUL byte.
    std::string filesFrom;
    bool nulSeparated = false;
    // Single mode: exactly one input. Info mode: one or more. Batch: the
    // operands, to which --files-from adds its names.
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

std::string helpText();
std::string versionText();
// Printed under a usage error.
std::string tryHelpText();
