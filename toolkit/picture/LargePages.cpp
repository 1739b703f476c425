#include "LargePages.h"

#include "SystemFiles.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#ifdef __linux__
#include <unistd.h>
#endif

namespace {

// The text of a system file; empty when there is none.
std::string fileText(const char* path) {
    std::string text;
    systemFileText(path, text);
    return text;
}

bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The next word of text from at, skipping blanks; at moves past it.
std::string_view nextWord(std::string_view text, std::size_t& at) {
    while (at < text.size() && isSpace(text[at]))
        ++at;
    const std::size_t from = at;
    while (at < text.size() && !isSpace(text[at]))
        ++at;
    return text.substr(from, at - from);
}

// The order of a large page: large = page << order; -1 when it is not so.
int largePageOrder(const LargePageSettings& settings) {
    if (settings.pageBytes == 0 || settings.largePageBytes <= settings.pageBytes) return -1;
    for (int order = 1; order < 32; ++order)
        if (settings.pageBytes << order == settings.largePageBytes) return order;
    return -1;
}

} // namespace

std::string_view chosenWord(std::string_view setting) {
    const std::size_t open = setting.find('[');
    if (open == std::string_view::npos) return {};
    const std::size_t close = setting.find(']', open);
    if (close == std::string_view::npos) return {};
    return setting.substr(open + 1, close - open - 1);
}

std::uint64_t freeLargePages(std::string_view buddyinfo, int order, int belowOrder) {
    if (order < 0 || order > 62) return 0;
    std::uint64_t pages = 0;
    // Lines of "Node 0, zone   Normal  59402  70756 ...": the free blocks of
    // order 0, 1, 2, ... in turn.
    for (std::size_t line = 0; line < buddyinfo.size();) {
        std::size_t end = buddyinfo.find('\n', line);
        if (end == std::string_view::npos) end = buddyinfo.size();
        const std::string_view text = buddyinfo.substr(line, end - line);
        line = end + 1;
        std::size_t at = 0;
        if (nextWord(text, at) != "Node") continue;
        nextWord(text, at);
        if (nextWord(text, at) != "zone") continue;
        const std::string_view zone = nextWord(text, at);
        if (zone != "Normal" && zone != "Movable") continue;
        for (int blockOrder = 0;; ++blockOrder) {
            const std::string_view count = nextWord(text, at);
            if (count.empty()) break;
            char* stop = nullptr;
            const std::string digits(count);
            const unsigned long long blocks = std::strtoull(digits.c_str(), &stop, 10);
            if (*stop != '\0') break;
            if (blockOrder >= order && blockOrder < belowOrder && blockOrder - order < 63)
                pages += std::uint64_t(blocks) << (blockOrder - order);
        }
    }
    return pages;
}

bool largePagesWithoutStall(std::uint64_t bytes, const LargePageSettings& settings,
                            std::string_view buddyinfo) {
    const std::string_view enabled = chosenWord(settings.enabled);
    // "never" gives none whatever is asked; a system without the setting
    // has none to give.
    if (enabled != "always" && enabled != "madvise") return false;
    const int order = largePageOrder(settings);
    if (order < 0 || bytes < settings.largePageBytes) return false;
    const bool handsBack = settings.handedBackOrder != LargePageSettings::NoneHandedBack;
    const std::string_view defrag = chosenWord(settings.defrag);
    // Neither stops to compact memory for a request: where no large page is
    // free, the request takes small pages at once.
    if (!handsBack && (defrag == "defer" || defrag == "never")) return true;
    const int below = handsBack ? settings.handedBackOrder : 64;
    return freeLargePages(buddyinfo, order, below) >= bytes / settings.largePageBytes;
}

namespace {

#ifdef __linux__
// Whether a virtio balloon device reports free pages to its host: its
// feature bits, one character each from bit 0, hold
// VIRTIO_BALLOON_F_REPORTING (5).
bool virtioBalloonReports() {
    const std::filesystem::path driver = "/sys/bus/virtio/drivers/virtio_balloon";
    std::error_code error;
    for (std::filesystem::directory_iterator device(driver, error), end; !error && device != end;
         device.increment(error)) {
        if (device->path().filename().string().rfind("virtio", 0) != 0) continue;
        const std::string features = fileText((device->path() / "features").c_str());
        if (features.size() > 5 && features[5] == '1') return true;
    }
    return false;
}
#endif

const LargePageSettings& systemSettings() {
    static const LargePageSettings settings = [] {
        LargePageSettings s;
#ifdef __linux__
        s.enabled = fileText("/sys/kernel/mm/transparent_hugepage/enabled");
        s.defrag = fileText("/sys/kernel/mm/transparent_hugepage/defrag");
        s.largePageBytes = std::strtoull(
            fileText("/sys/kernel/mm/transparent_hugepage/hpage_pmd_size").c_str(), nullptr, 10);
        s.pageBytes = std::uint64_t(::sysconf(_SC_PAGESIZE));
        if (virtioBalloonReports()) {
            const std::string order =
                fileText("/sys/module/page_reporting/parameters/page_reporting_order");
            // Unset, the kernel reports blocks of a large page or more.
            const int set = order.empty() ? -1 : std::atoi(order.c_str());
            s.handedBackOrder = set > 0 ? set : std::max(largePageOrder(s), 0);
        }
#endif
        return s;
    }();
    return settings;
}

} // namespace

bool largePagesWithoutStall(std::uint64_t bytes) {
    return largePagesWithoutStall(bytes, systemSettings(), fileText("/proc/buddyinfo"));
}

std::uint64_t largePageBytes() {
    const LargePageSettings& settings = systemSettings();
    return largePageOrder(settings) < 0 ? 0 : settings.largePageBytes;
}
