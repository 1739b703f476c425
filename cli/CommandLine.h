// What the findedges command line asks for, and the texts of --help and
// --version. Parsing never touches a file: it only sorts the words.
#pragma once

#include "Words.h"

#include <QString>
#include <QStringList>

struct CommandLine {
    enum class Mode { Single, Batch, Help, Version };
    Mode mode = Mode::Single;
    int depth = DefaultDepth;
    bool findEdges = true;
    // --jpeg given; in single mode an OUTPUT ending in .jpg or .jpeg asks for
    // JPEG as well (see writesJpeg()).
    bool jpeg = false;
    bool info = false;
    // Each output synced to the disk before it replaces the old file.
    bool sync = false;
    QString outputDir;
    // Single mode: exactly one input and the output. Batch: one or more.
    QStringList inputs;
    QString output;
};

struct ParsedCommandLine {
    CommandLine line;
    // Empty when the words made sense; otherwise what was wrong, one line.
    QString usageError;
};

// args are the words after the program name.
ParsedCommandLine parseCommandLine(const QStringList& args);

// Whether a single run writes a JPEG file: --jpeg, or an output name ending
// in ".jpg" or ".jpeg" in any letter case.
bool writesJpeg(const CommandLine& line);

QString helpText();
QString versionText();
// Printed under a usage error.
QString tryHelpText();
