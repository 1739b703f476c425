/*
 * Gathers a batch's names from the operands and then from an optional list, and turns a list that
 * cannot be read, or one used along with a "-" among the names, into a message with no names.
 */
#include "BatchInputs.h"

#include "ByteInput.h"
#include "Error.h"

#include <algorithm>

bool namesStandardInput(const std::vector<std::string>& inputs) {
    return std::find(inputs.begin(), inputs.end(), StandardStream) != inputs.end();
}

std::vector<std::string> namesInList(const std::string& list, bool nulSeparated) {
    const char end = nulSeparated ? '\0' : '\n';
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < list.size()) {
        std::size_t stop = list.find(end, start);
        // The last name needs no end mark: "a\r\nb" gives "a" and "b".
        if (stop == std::string::npos) stop = list.size();
        std::size_t length = stop - start;
        if (!nulSeparated && length > 0 && list[stop - 1] == '\r') --length;
        if (length > 0) names.push_back(list.substr(start, length));
        start = stop + 1;
    }
    return names;
}

BatchInputs batchInputsOf(const CommandLine& line) {
    BatchInputs inputs{line.inputs, {}};
    // Without a list the operands go back as they are, not checked for "-".
    if (line.filesFrom.empty()) return inputs;
    const std::string lead = "--files-from " + printable(line.filesFrom) + ": ";
    const std::string end = "; nothing was written";
    try {
        FileInput list = line.filesFrom == StandardStream ? FileInput::standardInput()
                                                          : FileInput(line.filesFrom);
        std::string bytes(std::size_t(list.size()), '\0');
        // Cut to what was read, so that leftover zero bytes do not become part of a name.
        bytes.resize(list.readAt(0, bytes.data(), bytes.size()));
        const std::vector<std::string> names = namesInList(bytes, line.nulSeparated);
        inputs.names.insert(inputs.names.end(), names.begin(), names.end());
    } catch (const Error& error) {
        const std::string reason = error.reason().empty() ? "" : ": " + error.reason();
        return {{}, lead + printable(error.utf8Message()) + reason + end};
    }
    // Looks at operands and list together; one "-" drops all the names.
    if (namesStandardInput(inputs.names)) return {{}, lead + StandardInputInBatch + end};
    return inputs;
}
