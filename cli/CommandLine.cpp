// Sorting the words of the command line, GNU style: options may stand
// anywhere among the operands, "--" ends them, "--opt=value" and
// "--opt value" are the same, long options may be shortened while they stay
// unambiguous, and a repeated option takes its last value.
#include "CommandLine.h"

#include "BatchInputs.h"

#include <getopt.h>
#include <string_view>

namespace {

// Long options without a letter count up from 1000, above every char value, so they can't collide
// with the letters 'h', 'q' and '0', or with the ':' and '?' that getopt_long returns for errors.
// nameOf() relies on this to tell a table option from a bare letter.
enum Option {
    DepthOption = 1000,
    NoEdgesOption,
    JpegOption,
    FormatOption,
    SyncOption,
    InfoOption,
    OutputDirOption,
    QualityOption,
    JobsOption,
    StripOption,
    AutorotateOption,
    FilesFromOption,
    StrictOption,
    VerboseOption,
    SubsampleOption,
    ProgressiveOption,
    OptimizeOption,
    VersionOption,
};

// With a null flag pointer getopt_long returns the last column, so --null, --quiet and --help
// reach the same case as -0, -q and -h. The all-zero row ends the table for getopt_long; loops
// over the table must skip it, as its name is null.
const option Options[] = {
    {"depth", required_argument, nullptr, DepthOption},
    {"no-edges", no_argument, nullptr, NoEdgesOption},
    {"jpeg", no_argument, nullptr, JpegOption},
    {"format", required_argument, nullptr, FormatOption},
    {"quality", required_argument, nullptr, QualityOption},
    {"subsample", required_argument, nullptr, SubsampleOption},
    {"progressive", no_argument, nullptr, ProgressiveOption},
    {"optimize", no_argument, nullptr, OptimizeOption},
    {"strip", no_argument, nullptr, StripOption},
    {"autorotate", no_argument, nullptr, AutorotateOption},
    {"sync", no_argument, nullptr, SyncOption},
    {"strict", no_argument, nullptr, StrictOption},
    {"info", no_argument, nullptr, InfoOption},
    {"verbose", no_argument, nullptr, VerboseOption},
    {"output-dir", required_argument, nullptr, OutputDirOption},
    {"jobs", required_argument, nullptr, JobsOption},
    {"files-from", required_argument, nullptr, FilesFromOption},
    {"null", no_argument, nullptr, '0'},
    {"quiet", no_argument, nullptr, 'q'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, VersionOption},
    {nullptr, 0, nullptr, 0},
};

// The long options a word that starts with "--" may stand for: itself
// alone where it is one whole, else every option it begins.
std::vector<std::string> optionsBegunBy(std::string_view word) {
    // The word must start with "--", which the caller checks first; a shorter one could not lose
    // two characters.
    word.remove_prefix(2);
    // A value given with the word is cut off: "--st=x" is looked up as "st". Without '=' the whole
    // word stays.
    word = word.substr(0, word.find('='));
    std::vector<std::string> names;
    for (const option& o : Options) {
        if (!o.name) continue;
        const std::string_view name = o.name;
        // A whole name outranks longer names it begins, so the result has one entry and the caller
        // sees no ambiguity.
        if (name == word) return {std::string(name)};
        if (name.starts_with(word)) names.push_back("--" + std::string(name));
    }
    return names;
}

// Turns getopt's optopt back into what the user may have typed. A table value gives the long name,
// so 'q' becomes "--quiet"; a letter found nowhere in the table, such as 'x', becomes "-x".
std::string nameOf(int value) {
    for (const option& o : Options)
        if (o.name && o.val == value) return std::string("--") + o.name;
    return std::string("-") + char(value);
}

// Whole digits from low to high.
bool parseNumber(std::string_view text, int low, int high, int& number) {
    // Six digits reach at most 999999, so the sum below can't overflow an int. Leading zeros count
    // too: "0000005" is refused.
    if (text.empty() || text.size() > 6) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value < low || value > high) return false;
    // Written only on success, so a refused text leaves the caller's value as it was.
    number = value;
    return true;
}

// Starts from a fresh result, so the options read so far are dropped and the line holds its
// defaults. Callers must look at usageError before using the line.
ParsedCommandLine failure(std::string message) {
    ParsedCommandLine parsed;
    parsed.usageError = std::move(message);
    return parsed;
}

// "bmp, jpeg, png or tiff": every format's name.
std::string formatNames() {
    std::string names;
    const auto& formats = fileFormats();
    for (std::size_t i = 0; i < formats.size(); ++i) {
        // " or " goes before the last name and a comma before the others; a single name gets
        // neither.
        if (i > 0) names += i + 1 == formats.size() ? " or " : ", ";
        names += formats[i].words.front();
    }
    return names;
}

// ".bmp, .jpg, .jpeg, .png, .tif or .tiff": every ending.
std::string endingNames() {
    std::vector<std::string_view> endings;
    for (const FileFormat& f : fileFormats())
        endings.insert(endings.end(), f.endings.begin(), f.endings.end());
    std::string names;
    for (std::size_t i = 0; i < endings.size(); ++i) {
        if (i > 0) names += i + 1 == endings.size() ? " or " : ", ";
        names += endings[i];
    }
    return names;
}

} // namespace

// Works in two steps: the loop takes the options in order, then the checks below it judge
// combinations and operands, which need the whole line known. The first error found is the one
// returned.
ParsedCommandLine parseCommandLine(int argc, char** argv) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    bool batch = false;

    // Our own messages, not getopt's; a fresh scan for every call.
    opterr = 0;
    // Zero, not 1, makes GNU getopt also reset its hidden state, such as its place inside bundled
    // letters like "-q0".
    optind = 0;
    for (;;) {
        int index = -1;
        // The leading ':' makes a missing value come back as ':' instead of '?', so the two errors
        // can be worded apart.
        const int value = getopt_long(argc, argv, ":hq0", Options, &index);
        if (value == -1) break;
        // optarg is null for options without a value. "--depth=" also gives an empty text here,
        // which the cases below refuse.
        const std::string given = optarg ? optarg : "";
        switch (value) {
        case DepthOption:
            if (!parseNumber(given, 0, MaxDepth, line.depth))
                return failure("depth must be a whole number from 0 to " +
                               std::to_string(MaxDepth) + ", not '" + given + "'");
            break;
        case NoEdgesOption:
            line.findEdges = false;
            break;
        case JpegOption:
            // Shares its field with --format, so the later of the two wins.
            line.format = FormatId::Jpeg;
            break;
        case FormatOption: {
            const FileFormat* format = formatOfWord(given);
            if (!format)
                return failure("format must be " + formatNames() + ", not '" + given + "'");
            line.format = format->id;
            break;
        }
        case QualityOption:
            if (!parseNumber(given, 1, 100, line.jpeg.quality))
                return failure("quality must be a whole number from 1 to 100, not '" + given + "'");
            // Noted separately because a quality equal to the default would otherwise look as if
            // none had been given.
            line.qualityGiven = true;
            break;
        case SubsampleOption:
            if (given == "auto")
                line.jpeg.subsampling = ChromaSubsampling::Auto;
            else if (given == "on")
                line.jpeg.subsampling = ChromaSubsampling::On;
            else if (given == "off")
                line.jpeg.subsampling = ChromaSubsampling::Off;
            else
                return failure("subsample must be auto, on or off, not '" + given + "'");
            break;
        case ProgressiveOption:
            line.jpeg.progressive = true;
            break;
        case OptimizeOption:
            line.jpeg.optimize = true;
            break;
        case StripOption:
            line.strip = true;
            break;
        case AutorotateOption:
            line.autorotate = true;
            break;
        case SyncOption:
            line.sync = true;
            break;
        case StrictOption:
            line.strict = true;
            break;
        case InfoOption:
            line.info = true;
            break;
        case VerboseOption:
            line.verbose = true;
            break;
        case OutputDirOption:
            if (given.empty()) return failure("--output-dir needs a folder");
            line.outputDir = given;
            // Only noted here: the mode is settled after the loop, since --info or --verbose may
            // still follow.
            batch = true;
            break;
        case JobsOption:
            // 0 is refused as a given value; it stays the field's default, meaning one per
            // processor.
            if (!parseNumber(given, 1, MaxJobs, line.jobs))
                return failure("jobs must be a whole number from 1 to " + std::to_string(MaxJobs) +
                               ", not '" + given + "'");
            break;
        case FilesFromOption:
            if (given.empty()) return failure("--files-from needs a file");
            line.filesFrom = given;
            break;
        case '0':
            line.nulSeparated = true;
            break;
        case 'q':
            line.quiet = true;
            break;
        case 'h':
            // Returns at once, so later words go unchecked: "--help --depth=x" shows the help,
            // while "--depth=x --help" is a usage error.
            line.mode = CommandLine::Mode::Help;
            return parsed;
        case VersionOption:
            line.mode = CommandLine::Mode::Version;
            return parsed;
        case ':':
            return failure("option '" + nameOf(optopt) + "' needs a value");
        default: {
            // An option given a value it does not take, or none we know, or
            // the start of several.
            const std::string_view word = argv[optind - 1];
            // optopt is 0 for an unknown or ambiguous long option, and otherwise holds the letter
            // or the option's value. The test matters for bundled letters: optind may not have
            // passed their word yet, so argv[optind - 1] can be an earlier word that starts with
            // "--".
            if (word.starts_with("--") && optopt == 0) {
                const std::vector<std::string> begun = optionsBegunBy(word);
                // "--st" begins both --strip and --strict, giving "it may be '--strip' or
                // '--strict'". With no match the word falls through to the unknown option below.
                if (begun.size() > 1) {
                    std::string names;
                    for (std::size_t i = 0; i < begun.size(); ++i)
                        names += (i == 0                  ? "'"
                                  : i + 1 == begun.size() ? " or '"
                                                          : ", '") +
                                 begun[i] + "'";
                    return failure("option '" + std::string(word.substr(0, word.find('='))) +
                                   "' is ambiguous: it may be " + names);
                }
            }
            // A name with "--" came from the table, so the option exists and was given a value it
            // doesn't take, as in "--quiet=1".
            if (optopt != 0) {
                const std::string name = nameOf(optopt);
                if (name.starts_with("--")) return failure("option '" + name + "' takes no value");
                return failure("unknown option '" + name + "'");
            }
            return failure("unknown option '" + std::string(argv[optind - 1]) + "'");
        }
        }
    }
    // getopt_long has moved the operands behind the options by now, so they run from optind to the
    // end.
    std::vector<std::string> operands(argv + optind, argv + argc);

    // Checked after the loop so that -0 may stand before --files-from.
    if (line.nulSeparated && line.filesFrom.empty()) return failure("-0 needs --files-from FILE");
    if (line.info && line.verbose)
        return failure("--info only reads; --verbose prints the line while writing OUTPUT");
    if (batch) {
        line.mode = CommandLine::Mode::Batch;
        // One stdout line per picture from many workers would come out in
        // no useful order; the single form gives it.
        if (line.info) return failure("--info cannot be used with --output-dir");
        if (line.verbose) return failure("--verbose cannot be used with --output-dir");
        if (operands.empty() && line.filesFrom.empty()) return failure("no INPUT given");
        // Must come before the move below, which takes the names out of operands.
        if (namesStandardInput(operands)) return failure(StandardInputInBatch);
        line.inputs = std::move(operands);
        return parsed;
    }
    if (!line.filesFrom.empty()) return failure("--files-from needs --output-dir DIR");
    // --files-from has been refused by now, so the operands are the only source of inputs.
    if (line.info) {
        line.mode = CommandLine::Mode::Info;
        if (operands.empty()) return failure("no INPUT given");
        line.inputs = std::move(operands);
        return parsed;
    }
    line.mode = CommandLine::Mode::Single;
    if (operands.size() < 2)
        return failure(operands.empty() ? "INPUT and OUTPUT are missing" : "OUTPUT is missing");
    // Names the first surplus word: for "a.bmp b.bmp c.bmp" that is 'c.bmp'.
    if (operands.size() > 2)
        return failure("too many operands (starting at '" + operands[2] +
                       "'); for many pictures use --output-dir DIR");
    line.inputs = {operands[0]};
    line.output = operands[1];
    // There is no name to take a format from, so format stays as --format or --jpeg left it,
    // possibly empty. The line --verbose prints would share the stream with the picture's bytes.
    if (line.output == StandardStream) {
        if (line.verbose)
            return failure("--verbose cannot be used when OUTPUT is standard output ('-')");
        return parsed;
    }
    const FileFormat* named = formatOfName(line.output);
    if (!named)
        return failure("OUTPUT '" + line.output + "' names no format findedges writes: end it in " +
                       endingNames() + " (or give - for standard output)");
    // A name and a --format that disagree are an error; neither overrides the other.
    if (line.format && named->id != *line.format)
        return failure("OUTPUT '" + line.output + "' names " + std::string(named->title) +
                       ", but --format asks for " + std::string(fileFormat(*line.format).title));
    // From here a named output always has its format set, even when no option gave one.
    line.format = named->id;
    return parsed;
}
