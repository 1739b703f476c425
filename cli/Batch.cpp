#include "Batch.h"

#include "CommandLine.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

// The path with "." steps and repeated slashes taken out, so that two
// spellings of one name compare equal.
std::string plainPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    std::string plain = !path.empty() && path.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        plain += (i > 0 ? "/" : "") + parts[i];
    return plain.empty() ? "." : plain;
}

using FileId = std::pair<dev_t, ino_t>;

bool fileIdOf(const std::string& path, FileId& id) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    id = {status.st_dev, status.st_ino};
    return true;
}

} // namespace

std::string batchOutputPath(const std::string& input, const std::string& outputDir,
                            const char* extension) {
    const std::size_t slash = input.rfind('/');
    const std::string fileName = slash == std::string::npos ? input : input.substr(slash + 1);
    const std::size_t dot = fileName.rfind('.');
    const std::string name =
        dot == std::string::npos || dot == 0 ? fileName : fileName.substr(0, dot);
    std::string folder = outputDir;
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder + name + extension;
}

std::vector<BatchItem> planBatch(const std::vector<std::string>& inputs,
                                 const std::string& outputDir, const char* extension) {
    std::set<FileId> inputFiles;
    std::set<std::string> inputPaths;
    for (const std::string& input : inputs) {
        FileId id;
        if (fileIdOf(input, id)) inputFiles.insert(id);
        inputPaths.insert(plainPath(input));
    }
    std::vector<BatchItem> items;
    items.reserve(inputs.size());
    std::map<std::string, std::string> firstWriter;
    for (const std::string& input : inputs) {
        BatchItem item{input, batchOutputPath(input, outputDir, extension), {}};
        const std::string plainOutput = plainPath(item.output);
        FileId id;
        const bool sameFile = fileIdOf(item.output, id) && inputFiles.count(id) != 0;
        if (sameFile || inputPaths.count(plainOutput) != 0) {
            item.refusal = item.output + " is one of the inputs";
        } else if (const auto first = firstWriter.find(plainOutput); first != firstWriter.end()) {
            item.refusal = item.output + " is already the output of " + first->second;
        } else {
            firstWriter.emplace(plainOutput, input);
        }
        items.push_back(std::move(item));
    }
    return items;
}

int runBatch(const std::vector<std::string>& inputs, const BatchSettings& settings,
             std::FILE* err) {
    struct stat folder {};
    if (::stat(settings.outputDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) {
        std::fprintf(err, "findedges: %s: no such folder; nothing was written\n",
                     settings.outputDir.c_str());
        return 1;
    }

    const std::vector<BatchItem> items =
        planBatch(inputs, settings.outputDir, extensionOf(settings.conversion.format));
    BatchConsole console(err, int(items.size()), settings.bar);
    std::atomic<std::size_t> next{0};
    std::atomic<int> written{0};

    const auto work = [&] {
        for (std::size_t i = next++; i < items.size(); i = next++) {
            const BatchItem& item = items[i];
            const std::string lead = "findedges: " + item.input + ": ";
            bool done = false;
            if (!item.refusal.empty()) {
                console.line(lead + "not written: " + item.refusal);
            } else {
                Conversion conversion = settings.conversion;
                conversion.input = item.input;
                conversion.output = item.output;
                done = convertPicture(conversion, [&](const std::string& message) {
                           console.line(lead + message);
                       }).written;
            }
            if (done) ++written;
            console.finishedOne(done);
        }
    };

    const int workers = std::clamp(settings.workers, 1, std::max(1, int(items.size())));
    {
        std::vector<std::jthread> pool;
        for (int w = 1; w < workers; ++w)
            pool.emplace_back(work);
        work();
    }

    console.close();
    const int total = int(items.size());
    const int failed = total - written;
    const double seconds = console.elapsedSeconds();
    std::fprintf(err, "findedges: %d of %d pictures written, %d failed (%.1f s, %.1f pictures/s)\n",
                 written.load(), total, failed, seconds, seconds > 0 ? written / seconds : 0.0);
    return failed == 0 ? 0 : 1;
}
