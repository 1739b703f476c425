// Sorting the words of the command line, GNU style: options may stand
// anywhere among the operands, "--" ends them, "--opt=value" and
// "--opt value" are the same, long options may be shortened while they stay
// unambiguous, and a repeated option takes its last value.
#include "CommandLine.h"

#include <getopt.h>
#include <string_view>

namespace {

const std::string Program = "findedges";

enum Option {
    DepthOption = 1000,
    NoEdgesOption,
    JpegOption,
    FormatOption,
    SyncOption,
    InfoOption,
    OutputDirOption,
    VersionOption,
};

const option Options[] = {
    {"depth", required_argument, nullptr, DepthOption},
    {"no-edges", no_argument, nullptr, NoEdgesOption},
    {"jpeg", no_argument, nullptr, JpegOption},
    {"format", required_argument, nullptr, FormatOption},
    {"sync", no_argument, nullptr, SyncOption},
    {"info", no_argument, nullptr, InfoOption},
    {"output-dir", required_argument, nullptr, OutputDirOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

std::string nameOf(int value) {
    if (value == 'h') return "--help";
    for (const option& o : Options)
        if (o.name && o.val == value) return std::string("--") + o.name;
    return std::string("-") + char(value);
}

// One to three digits, at most MaxDepth.
bool parseDepth(std::string_view text, int& depth) {
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > MaxDepth) return false;
    depth = value;
    return true;
}

bool parseFormat(std::string_view text, OutputFormat& format) {
    if (text == "bmp")
        format = OutputFormat::Bmp;
    else if (text == "jpeg" || text == "jpg")
        format = OutputFormat::Jpeg;
    else if (text == "png")
        format = OutputFormat::Png;
    else
        return false;
    return true;
}

const char* formatName(OutputFormat format) {
    switch (format) {
    case OutputFormat::Jpeg:
        return "JPEG";
    case OutputFormat::Png:
        return "PNG";
    case OutputFormat::Bmp:
        break;
    }
    return "BMP";
}

ParsedCommandLine failure(std::string message) {
    ParsedCommandLine parsed;
    parsed.usageError = std::move(message);
    return parsed;
}

bool endsWithFolded(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    const std::string_view tail = text.substr(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i) {
        const char c = tail[i];
        if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != end[i]) return false;
    }
    return true;
}

} // namespace

bool formatOfName(const std::string& name, OutputFormat& format) {
    if (endsWithFolded(name, ".bmp"))
        format = OutputFormat::Bmp;
    else if (endsWithFolded(name, ".jpg") || endsWithFolded(name, ".jpeg"))
        format = OutputFormat::Jpeg;
    else if (endsWithFolded(name, ".png"))
        format = OutputFormat::Png;
    else
        return false;
    return true;
}

const char* extensionOf(OutputFormat format) {
    switch (format) {
    case OutputFormat::Jpeg:
        return ".jpg";
    case OutputFormat::Png:
        return ".png";
    case OutputFormat::Bmp:
        break;
    }
    return ".bmp";
}

ParsedCommandLine parseCommandLine(int argc, char** argv) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    bool batch = false;
    bool formatGiven = false;

    // Our own messages, not getopt's; a fresh scan for every call.
    opterr = 0;
    optind = 0;
    for (;;) {
        int index = -1;
        const int value = getopt_long(argc, argv, ":h", Options, &index);
        if (value == -1) break;
        const std::string given = optarg ? optarg : "";
        switch (value) {
        case DepthOption:
            if (!parseDepth(given, line.depth))
                return failure("depth must be a whole number from 0 to " +
                               std::to_string(MaxDepth) + ", not '" + given + "'");
            break;
        case NoEdgesOption:
            line.findEdges = false;
            break;
        case JpegOption:
            line.format = OutputFormat::Jpeg;
            formatGiven = true;
            break;
        case FormatOption:
            if (!parseFormat(given, line.format))
                return failure("format must be bmp, jpeg or png, not '" + given + "'");
            formatGiven = true;
            break;
        case SyncOption:
            line.sync = true;
            break;
        case InfoOption:
            line.info = true;
            break;
        case OutputDirOption:
            if (given.empty()) return failure("--output-dir needs a folder");
            line.outputDir = given;
            batch = true;
            break;
        case 'h':
            line.mode = CommandLine::Mode::Help;
            return parsed;
        case VersionOption:
            line.mode = CommandLine::Mode::Version;
            return parsed;
        case ':':
            return failure("option '" + nameOf(optopt) + "' needs a value");
        default: {
            // An option given a value it does not take, or none we know.
            if (optopt != 0) {
                const std::string name = nameOf(optopt);
                if (name.starts_with("--")) return failure("option '" + name + "' takes no value");
                return failure("unknown option '" + name + "'");
            }
            return failure("unknown option '" + std::string(argv[optind - 1]) + "'");
        }
        }
    }
    std::vector<std::string> operands(argv + optind, argv + argc);

    if (batch) {
        line.mode = CommandLine::Mode::Batch;
        // One stdout line per picture from many workers would come out in
        // no useful order; the single form gives it.
        if (line.info) return failure("--info cannot be used with --output-dir");
        if (operands.empty()) return failure("no INPUT given");
        for (const std::string& input : operands)
            if (input == StandardStream)
                return failure("standard input ('-') cannot be an INPUT with --output-dir");
        line.inputs = std::move(operands);
        return parsed;
    }
    line.mode = CommandLine::Mode::Single;
    if (operands.size() < 2)
        return failure(operands.empty() ? "INPUT and OUTPUT are missing" : "OUTPUT is missing");
    if (operands.size() > 2)
        return failure("too many operands (starting at '" + operands[2] +
                       "'); for many pictures use --output-dir DIR");
    line.inputs = {operands[0]};
    line.output = operands[1];
    if (line.output == StandardStream) {
        if (line.info) return failure("--info cannot be used when OUTPUT is standard output ('-')");
        return parsed;
    }
    OutputFormat named;
    if (!formatOfName(line.output, named))
        return failure("OUTPUT '" + line.output +
                       "' names no format findedges writes: end it in .bmp, .jpg, .jpeg or .png "
                       "(or give - for standard output)");
    if (formatGiven && named != line.format)
        return failure("OUTPUT '" + line.output + "' names " + formatName(named) +
                       ", but --format asks for " + formatName(line.format));
    line.format = named;
    return parsed;
}

std::string tryHelpText() {
    return "Try '" + Program + " --help' for more information.";
}

std::string versionText() {
    return Program + " (Velmora FIND EDGES) " VFE_VERSION "\n";
}

std::string helpText() {
    std::string text =
        R"(Usage: findedges [OPTION]... INPUT OUTPUT
  or:  findedges [OPTION]... --output-dir DIR INPUT...
Find the edges of the colour regions of pictures as Velmora FIND EDGES does:
pixels on a colour boundary keep their colour, all others turn white.

INPUT is read as the window program's "OPEN NEW PICTURE" reads it: a path
that contains ".jpg", ".JPG", ".jpeg" or ".JPEG" anywhere (in the path as
given, folders included) is read as a JPEG file, one that contains ".bmp" or
".BMP" as a Windows bitmap, and both are tried when both are there. This
test is case-sensitive: "photo.Jpg" names neither format. INPUT "-" reads
standard input, a JPEG or a bitmap told apart by its first bytes.

OUTPUT's name gives its format, whatever its letter case: .bmp a 24-bit
Windows bitmap and .jpg or .jpeg a baseline JPEG of quality 90, as the save
buttons write them, .png a PNG (lossless, small for line art). Any other
name is refused before anything is read. OUTPUT "-" writes standard output
in the format --format gives (BMP unless told). OUTPUT is replaced only once
the new file is complete: a run that fails or is stopped, or two runs at
once, leave a whole file. REPLACING A FILE in findedges(1) says how, and
what the message about a backup of an interrupted save means.

Options:
  --depth N         colour depth, 0 to 255 (default 49): a pixel is kept when
                    a channel differs by more than N from the same channel of
                    a neighbour or of the last pixel kept
  --no-edges        write the picture as read, without the edge pass
                    (a format converter)
  --format FORMAT   bmp, jpeg or png: the format of the outputs of
                    --output-dir, and of OUTPUT "-"
  --jpeg            the same as --format jpeg
  --sync            write each output to the disk before it replaces the old
                    file (slower: the window program's saves do this)
  --info            print "source WIDTHxHEIGHT BITS" on standard output for
                    the picture read: its size and the bits per pixel it was
                    read into (JPEG: 24, or 8 for grayscale; bitmaps: those
                    of the file, 24 for run-length compressed ones)
  --output-dir DIR  batch mode: write DIR/NAME.bmp (.jpg, .png by --format)
                    for each INPUT, NAME being its file name without the last
                    extension (DIR must exist). Several pictures are done at
                    once, one on each processor; a progress bar shows on
                    standard error when it is a terminal. An output that
                    would be one of the inputs, or the output of an earlier
                    input, is not written and is reported
  -h, --help        show this help and exit
      --version     show the version and exit

Every message goes to standard error, one line each, starting with
"findedges: " (in batch mode followed by the input's name); where the system
gave a reason for a failure, the message ends with it. The window program's
own texts appear in them word for word. An empty input file (0 bytes) read
as a bitmap is an empty picture: it gives an empty output file (0 bytes), as
saving an empty result does.

Exit status: 0 when a picture was read and written (even if the other format
of a path naming both printed a message), 1 when nothing was written (batch
mode: when any input failed) or --info could not be printed, 2 for wrong
usage.
)";
    return text;
}
