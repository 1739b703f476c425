// Sorting the words of the command line. Options may stand anywhere among
// the operands, "--" ends them, "--opt=value" and "--opt value" are the
// same, and a repeated option takes its last value, as command-line users
// expect of GNU-style tools.
#include "CommandLine.h"

namespace {

const QString Program = QStringLiteral("findedges");

bool parseDepth(const QString& text, int& depth) {
    const QByteArray bytes = text.toUtf8();
    return ::parseDepth(std::string_view(bytes.constData(), std::size_t(bytes.size())), depth);
}

ParsedCommandLine failure(const QString& message) {
    ParsedCommandLine parsed;
    parsed.usageError = message;
    return parsed;
}

} // namespace

ParsedCommandLine parseCommandLine(const QStringList& args) {
    ParsedCommandLine parsed;
    CommandLine& line = parsed.line;
    QStringList operands;
    bool batch = false;
    bool optionsEnded = false;

    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& word = args[i];
        if (optionsEnded || !word.startsWith(QLatin1Char('-')) || word == QLatin1String("-")) {
            operands.append(word);
            continue;
        }
        if (word == QLatin1String("--")) {
            optionsEnded = true;
            continue;
        }
        if (word == QLatin1String("--help") || word == QLatin1String("-h")) {
            line.mode = CommandLine::Mode::Help;
            return parsed;
        }
        if (word == QLatin1String("--version")) {
            line.mode = CommandLine::Mode::Version;
            return parsed;
        }

        QString name = word;
        QString value;
        bool hasValue = false;
        if (word.startsWith(QLatin1String("--"))) {
            const qsizetype equals = word.indexOf(QLatin1Char('='));
            if (equals > 0) {
                name = word.left(equals);
                value = word.mid(equals + 1);
                hasValue = true;
            }
        }
        const bool takesValue =
            name == QLatin1String("--depth") || name == QLatin1String("--output-dir");
        if (takesValue && !hasValue) {
            if (i + 1 >= args.size())
                return failure(QStringLiteral("option '%1' needs a value").arg(name));
            value = args[++i];
            hasValue = true;
        }
        if (!takesValue && hasValue)
            return failure(QStringLiteral("option '%1' takes no value").arg(name));

        if (name == QLatin1String("--depth")) {
            if (!parseDepth(value, line.depth))
                return failure(QStringLiteral("depth must be a whole number from 0 to %1, not '%2'")
                                   .arg(MaxDepth)
                                   .arg(value));
        } else if (name == QLatin1String("--output-dir")) {
            if (value.isEmpty()) return failure(QStringLiteral("--output-dir needs a folder"));
            line.outputDir = value;
            batch = true;
        } else if (name == QLatin1String("--no-edges")) {
            line.findEdges = false;
        } else if (name == QLatin1String("--jpeg")) {
            line.jpeg = true;
        } else if (name == QLatin1String("--info")) {
            line.info = true;
        } else if (name == QLatin1String("--sync")) {
            line.sync = true;
        } else {
            return failure(QStringLiteral("unknown option '%1'").arg(word));
        }
    }

    if (batch) {
        line.mode = CommandLine::Mode::Batch;
        // One stdout line per picture from many workers would come out in
        // no useful order; the single form gives it.
        if (line.info) return failure(QStringLiteral("--info cannot be used with --output-dir"));
        if (operands.isEmpty()) return failure(QStringLiteral("no INPUT given"));
        line.inputs = operands;
        return parsed;
    }
    line.mode = CommandLine::Mode::Single;
    if (operands.size() < 2)
        return failure(operands.isEmpty() ? QStringLiteral("INPUT and OUTPUT are missing")
                                          : QStringLiteral("OUTPUT is missing"));
    if (operands.size() > 2)
        return failure(QStringLiteral("too many operands (starting at '%1'); for many pictures "
                                      "use --output-dir DIR")
                           .arg(operands[2]));
    line.inputs = {operands[0]};
    line.output = operands[1];
    return parsed;
}

bool writesJpeg(const CommandLine& line) {
    const QByteArray output = line.output.toUtf8();
    return line.jpeg ||
           outputNamesJpeg(std::string_view(output.constData(), std::size_t(output.size())));
}

QString tryHelpText() {
    return QStringLiteral("Try '%1 --help' for more information.").arg(Program);
}

QString versionText() {
    return QStringLiteral("%1 (Velmora FIND EDGES) %2\n").arg(Program, QStringLiteral(VFE_VERSION));
}

QString helpText() {
    return QStringLiteral(
               R"(Usage: %1 [--depth N] [--no-edges] [--jpeg] [--sync] [--info] INPUT OUTPUT
  or:  %1 [--depth N] [--no-edges] [--jpeg] [--sync] --output-dir DIR INPUT...
Find the edges of the colour regions of a picture as Velmora FIND EDGES does:
pixels on a colour boundary keep their colour, all others turn white.

INPUT is read as the window program's "OPEN NEW PICTURE" reads it: a path
that contains ".jpg", ".JPG", ".jpeg" or ".JPEG" anywhere (in the path as
given, folders included) is read as a JPEG file, one that contains ".bmp" or
".BMP" as a Windows bitmap, and both are tried when both are there. This
test is case-sensitive: "photo.Jpg" names neither format.

OUTPUT is written as the save buttons write it: a 24-bit Windows bitmap, or
a baseline JPEG file of quality 90 with --jpeg or when OUTPUT ends in .jpg or
.jpeg (this test ignores letter case). OUTPUT is replaced only once the new
file is complete; a failed run leaves it as it was. Like cp, findedges leaves
writing the new file to the disk to the system; --sync has it written before
it replaces the old one, so that even a power cut leaves one of the two whole.

Options:
  --depth N         colour depth, 0 to 255 (default %2): a pixel is kept when
                    a channel differs by more than N from the same channel of
                    a neighbour or of the last pixel kept
  --no-edges        write the picture as read, without the edge pass
                    (a format converter)
  --jpeg            write JPEG files whatever the output names end in
  --sync            write each output to the disk before it replaces the old
                    file (slower: the window program's saves do this)
  --info            print "source WIDTHxHEIGHT BITS" on standard output for
                    the picture read (bits per pixel as in the file)
  --output-dir DIR  batch mode: write DIR/NAME.bmp (DIR/NAME.jpg with --jpeg)
                    for each INPUT, NAME being its file name without the last
                    extension (DIR must exist); the inputs run in parallel
                    on all processors, with a progress bar when standard
                    error is a terminal; of two inputs that would write the
                    same file only the first is written, the other reported
  -h, --help        show this help and exit
      --version     show the version and exit

Messages the window program shows in a message box go to standard error, one
line each, word for word; in batch mode each starts with the input's name.
An empty input file (0 bytes) read as a bitmap is an empty picture: it gives
an empty output file (0 bytes), as saving an empty result does.

Exit status: 0 when a picture was read and written (even if the other format
of a path naming both printed a message), 1 when nothing was written (batch
mode: when any input failed), 2 for wrong usage.
)")
        .arg(Program)
        .arg(DefaultDepth);
}
