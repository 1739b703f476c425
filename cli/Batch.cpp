#include "Batch.h"

#include "CommandLine.h"
#include "Error.h"
#include "Paths.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <map>
#include <mutex>
#include <set>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <utility>

namespace {

using FileId = std::pair<dev_t, ino_t>;

// The files one picture holds open at most while it goes: its input, the
// output's folder, the new file and a second handle on its lock, the old
// file, a backup and the one being looked at, and a listing of the folder.
constexpr long FilesPerPicture = 8;
// Kept free beside them, for the console and the libraries.
constexpr long SpareFiles = 8;

// How many pictures at once the process's limit on open files leaves room
// for, beside the files open now: 1 at least, and the limit itself.
int picturesTheOpenFileLimitAllows(rlim_t& limit) {
    rlimit open{};
    if (::getrlimit(RLIMIT_NOFILE, &open) != 0 || open.rlim_cur == RLIM_INFINITY) return INT_MAX;
    limit = open.rlim_cur;
    long inUse = 0;
    if (DIR* list = ::opendir("/proc/self/fd")) {
        while (const dirent* entry = ::readdir(list))
            if (entry->d_name[0] != '.') ++inUse;
        ::closedir(list);
    }
    const long room = long(std::min<rlim_t>(limit, LONG_MAX / 2)) - inUse - SpareFiles;
    return int(std::clamp<long>(room / FilesPerPicture, 1, INT_MAX));
}

// Device and inode together identify a file. stat follows links, so a link and its target give the
// same id. False means there is no id to compare, as for an output not yet made.
bool fileIdOf(const std::string& path, FileId& id) {
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0) return false;
    id = {status.st_dev, status.st_ino};
    return true;
}

// What outputs that may turn out to be one file have in common: the file
// their links lead to, its name in one case (a file system such as exFAT
// or a network drive takes "Photo.jpg" and "photo.jpg" for one name).
std::string sameFileKey(const std::string& output) {
    // The key only decides which items run one after the other and refuses nothing, so a false
    // match costs some parallel work but loses no picture.
    std::string key = output;
    try {
        key = endOfLinks(output);
    } catch (const Error&) {
        // A loop of links: the save itself says so.
    }
    key = plainPath(key);
    // Only A to Z are folded; other letters keep their case.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

std::string alreadyWritten(const std::string& output, const std::string& firstInput) {
    return output + " is already the output of " + firstInput;
}

} // namespace

std::string outputExtensionFor(const std::string& input, std::optional<FormatId> format) {
    if (format) return std::string(fileFormat(*format).endings.front());
    const FileFormat* named = formatOfName(input);
    if (!named) return std::string(fileFormat(inputFormatOf(input)).endings.front());
    const std::size_t dot = input.rfind('.');
    return input.substr(dot);
}

std::string batchOutputPath(const std::string& input, const std::string& outputDir,
                            const std::string& extension) {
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
                                 const std::string& outputDir, std::optional<FormatId> format) {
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
    std::map<FileId, std::string> firstWriterOfFile;
    for (const std::string& input : inputs) {
        BatchItem item{
            input, batchOutputPath(input, outputDir, outputExtensionFor(input, format)), {}, {}};
        const std::string plainOutput = plainPath(item.output);
        FileId id;
        const bool exists = fileIdOf(item.output, id);
        if ((exists && inputFiles.count(id) != 0) || inputPaths.count(plainOutput) != 0) {
            item.refusal = item.output + " is one of the inputs";
        } else if (const auto first = firstWriter.find(plainOutput); first != firstWriter.end()) {
            item.refusal = alreadyWritten(item.output, first->second);
        } else if (const auto same = exists ? firstWriterOfFile.find(id) : firstWriterOfFile.end();
                   same != firstWriterOfFile.end()) {
            // Two names of one file already there (links).
            item.refusal = alreadyWritten(item.output, same->second);
        } else {
            firstWriter.emplace(plainOutput, input);
            if (exists) firstWriterOfFile.emplace(id, input);
            item.sameFileKey = sameFileKey(item.output);
        }
        items.push_back(std::move(item));
    }
    return items;
}

int runBatch(const std::vector<std::string>& inputs, const BatchSettings& settings,
             std::FILE* err) {
    struct stat folder {};
    const int why = ::stat(settings.outputDir.c_str(), &folder) != 0 ? errno
                    : !S_ISDIR(folder.st_mode)                       ? ENOTDIR
                                                                     : 0;
    if (why != 0) {
        std::fprintf(err, "findedges: %s: %s; nothing was written\n",
                     printable(settings.outputDir).c_str(), Error::describe(why).c_str());
        return 1;
    }

    const std::vector<BatchItem> items =
        planBatch(inputs, settings.outputDir, settings.conversion.format);
    // Items whose outputs may be one file are done one after the other, by
    // one worker, so that the second finds the file the first wrote.
    std::vector<std::vector<std::size_t>> groups;
    std::map<std::string, std::size_t> groupOfKey;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::string& key = items[i].sameFileKey;
        const auto [group, added] = groupOfKey.emplace(key, groups.size());
        if (added || key.empty()) {
            group->second = groups.size();
            groups.emplace_back();
        }
        groups[group->second].push_back(i);
    }

    BatchConsole console(err, int(items.size()), settings.bar);
    console.sayOnSignals(!settings.quiet);
    std::atomic<std::size_t> next{0};
    std::atomic<int> written{0};
    std::atomic<int> withWarnings{0};
    // The files written so far, and by which input.
    std::mutex writtenMutex;
    std::map<FileId, std::string> writtenBy;

    const auto runItem = [&](const BatchItem& item) {
        const std::string lead = "findedges: " + printable(item.input) + ": ";
        std::string refusal = item.refusal;
        FileId id;
        if (refusal.empty() && fileIdOf(item.output, id)) {
            const std::lock_guard lock(writtenMutex);
            if (const auto first = writtenBy.find(id); first != writtenBy.end())
                refusal = alreadyWritten(item.output, first->second);
        }
        if (!refusal.empty()) {
            console.line(lead + "not written: " + printable(refusal));
            return false;
        }
        Conversion conversion = settings.conversion;
        conversion.input = item.input;
        conversion.output = item.output;
        // The format the output's name was given for.
        if (const FileFormat* named = formatOfName(item.output)) conversion.format = named->id;
        const ConversionOutcome outcome = convertPicture(
            conversion, [&](const std::string& message) { console.line(lead + message); });
        if (outcome.written && outcome.warned) ++withWarnings;
        if (outcome.written && fileIdOf(item.output, id)) {
            const std::lock_guard lock(writtenMutex);
            writtenBy.emplace(id, item.input);
        }
        return outcome.written;
    };

    const auto work = [&] {
        for (std::size_t g = next++; g < groups.size(); g = next++) {
            for (const std::size_t i : groups[g]) {
                const bool done = runItem(items[i]);
                if (done) ++written;
                console.finishedOne(done);
            }
        }
    };

    int workers = std::clamp(settings.workers, 1, std::max(1, int(groups.size())));
    rlim_t openLimit = 0;
    if (const int allowed = picturesTheOpenFileLimitAllows(openLimit); workers > allowed) {
        if (!settings.quiet)
            std::fprintf(err,
                         "findedges: %d pictures at a time rather than %d: the limit of %llu open "
                         "files leaves room for no more\n",
                         allowed, workers, static_cast<unsigned long long>(openLimit));
        workers = allowed;
    }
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
    if (!settings.quiet) {
        const std::string warned = withWarnings == 0 ? ""
                                                     : " (" + std::to_string(withWarnings.load()) +
                                                           " written with warnings)";
        std::fprintf(
            err, "findedges: %d of %d pictures written%s, %d failed (%.1f s, %.1f pictures/s)\n",
            written.load(), total, warned.c_str(), failed, seconds,
            seconds > 0 ? written / seconds : 0.0);
    }
    return failed == 0 ? 0 : 1;
}
