/*
 * Splits, resolves and tidies paths. folderOf(), nameOf() and plainPath() work on the text alone,
 * while endOfLinks() and realPathOf() ask the file system. endOfLinks() goes link by link, so it
 * can end at a name that does not exist yet, where realpath() would fail.
 */
#include "Paths.h"

#include "Error.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// As many as the system follows in one path.
constexpr int maxLinksFollowed = 40;

} // namespace

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string endOfLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0;; ++hops) {
        struct stat status {};
        // A failed lstat() ends the walk too, so a missing file's name is returned as the result.
        if (::lstat(current.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return current;
        // Forty links are followed; a forty-first throws, naming the path first asked for.
        if (hops == maxLinksFollowed) throw Error::cannotCreate(path, ELOOP);
        // Some links report a size of 0, hence PATH_MAX. The extra byte lets a complete target
        // leave room to spare.
        std::string target(std::size_t(status.st_size > 0 ? status.st_size : PATH_MAX) + 1, '\0');
        for (;;) {
            const ssize_t n = ::readlink(current.c_str(), target.data(), target.size());
            if (n < 0) throw Error::cannotCreate(path, errno);
            // readlink() cuts a long target without an error, so a full buffer may hold only part
            // of it and is doubled for another try.
            if (std::size_t(n) < target.size()) {
                target.resize(std::size_t(n));
                break;
            }
            target.resize(target.size() * 2);
        }
        if (target.empty()) throw Error::cannotCreate(path, ENOENT);
        // A link /a/b to c/d leads to /a/c/d; the root folder already ends in a slash and gets no
        // second one.
        if (target.front() != '/') {
            const std::string folder = folderOf(current);
            target = (folder == "/" ? folder : folder + '/') + target;
        }
        current = std::move(target);
    }
}

std::string realPathOf(const std::string& path) {
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;
    std::string result = real;
    std::free(real);
    return result;
}

std::string plainPath(const std::string& path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        // After the last part find() gives npos, cut to the path's size, so start passes the end
        // and the loop stops.
        const std::size_t slash = std::min(path.find('/', start), path.size());
        const std::string part = path.substr(start, slash - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = slash + 1;
    }
    // "/a//./b/" becomes "/a/b" and "./" becomes ".". A ".." stays, since dropping it with the
    // part before could name another file across a link.
    std::string plain = !path.empty() && path.front() == '/' ? "/" : "";
    for (std::size_t i = 0; i < parts.size(); ++i)
        plain += (i > 0 ? "/" : "") + parts[i];
    return plain.empty() ? "." : plain;
}
