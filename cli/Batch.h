// Many inputs into one output folder, several at once, the threads shared
// out between them (BatchSettings). A failed input is reported and the
// batch goes on.
#pragma once

#include "BatchConsole.h"
#include "Conversion.h"

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

struct BatchSettings {
    // The input and output of each run are filled in per item.
    Conversion conversion;
    std::string outputDir;
    // Pictures done at once, each by a worker of its own with
    // conversion.threads threads.
    int workers = 1;
    BatchConsole::Bar bar = BatchConsole::Bar::None;
    // No summary line at the end; the messages still go to err.
    bool quiet = false;
};

struct BatchItem {
    std::string input;
    std::string output;
    // Why the output is not written, when it is not: it would be one of the
    // inputs, or the output of an earlier input. Empty otherwise.
    std::string refusal;
    // Outputs that may be one file once written share this (see Batch.cpp);
    // empty for a refused item.
    std::string sameFileKey;
};

// DIR/<file name without its last extension><extension>; a name that is all
// extension (".bmp") keeps itself whole. Names are the system's bytes.
std::string batchOutputPath(const std::string& input, const std::string& outputDir,
                            const std::string& extension);

// The extension of an input's output: the format's first ending, or with
// no format given, the input's own (inputFormatOf()): its ending as it is
// written where the ending names it ("photo.JPG" gives ".JPG").
std::string outputExtensionFor(const std::string& input, std::optional<FormatId> format);

// Each input with its output; an output that is the same file as one of the
// inputs (same device and inode, or the same path), or the same as the
// output of an earlier input (the same path, or a file already there under
// both names), is refused. runBatch() also refuses an output that turns out
// to be a file the batch has written, as two names that differ only in case
// are on some file systems.
std::vector<BatchItem> planBatch(const std::vector<std::string>& inputs,
                                 const std::string& outputDir, std::optional<FormatId> format);

// Runs every input, prints the messages (each led by "findedges: " and its
// input's name) and, unless quiet, a summary line on err, and returns the
// exit status: 0 when every input was written, 1 otherwise.
int runBatch(const std::vector<std::string>& inputs, const BatchSettings& settings, std::FILE* err);
