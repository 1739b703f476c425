// The inputs of a batch: its operands, then the names of a --files-from
// list. Standard input is never one of them: a batch names each output
// after its input.
#pragma once

#include "CommandLine.h"

#include <string>
#include <vector>

// Why standard input cannot be read by a batch, for the usage error and
// for a list that names it.
inline constexpr const char* StandardInputInBatch =
    "standard input ('-') cannot be an INPUT with --output-dir";

// True when one of the inputs is standard input ("-").
bool namesStandardInput(const std::vector<std::string>& inputs);

// The names in a --files-from list: one a line (a carriage return before
// the line feed ends the line too, as lists made on Windows have it), or
// each ended by NUL; empty names are skipped.
std::vector<std::string> namesInList(const std::string& list, bool nulSeparated);

struct BatchInputs {
    std::vector<std::string> names;
    // Empty when every name could be taken; else the message, one line,
    // without the program's name, and no names.
    std::string failure;
};

// line.inputs, and after them the names of line.filesFrom's list where one
// is given ("-": read from standard input).
BatchInputs batchInputsOf(const CommandLine& line);
