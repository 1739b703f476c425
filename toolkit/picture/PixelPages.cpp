/*
 * Finds the whole pages inside an image's pixels and applies madvise to them, split among threads
 * at grain boundaries. Off Linux the span is empty and the advice does nothing.
 */
#include "PixelPages.h"

#include "Crew.h"

#include <algorithm>
#include <cstddef>

#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

PixelPages PixelPages::of(const QImage& image) {
    PixelPages pages;
#ifdef __linux__
    if (image.isNull()) return pages;
    pages.pageBytes = std::uintptr_t(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t mask = ~(pages.pageBytes - 1);
    const auto first = reinterpret_cast<std::uintptr_t>(image.constBits());
    // Rounds inwards, so that advice which drops contents cannot reach memory beside the pixels:
    // with 4096-byte pages, 10000 bytes at 4112 give 8192 to 12288. Where no whole page fits, end
    // is raised to begin.
    pages.begin = (first + pages.pageBytes - 1) & mask;
    pages.end = std::max(pages.begin, (first + std::uintptr_t(image.sizeInBytes())) & mask);
#else
    (void)image;
#endif
    return pages;
}

void adviseInStretches(const PixelPages& pages, int advice, std::uintptr_t grain,
                       std::uintptr_t grainsAPart, int threads) {
#ifdef __linux__
    const std::uintptr_t begin = pages.begin, end = pages.end;
    if (end <= begin || grain == 0) return;
    // 17664 pages at 4096 apart make 4 parts, if threads allows as many.
    const int parts = int(
        std::clamp<std::uintptr_t>((end - begin) / grain / std::max<std::uintptr_t>(grainsAPart, 1),
                                   1, std::uintptr_t(std::max(threads, 1))));
    const auto boundary = [&](std::size_t part) {
        if (part == std::size_t(parts)) return end;
        const std::uintptr_t at = begin + (end - begin) / std::uintptr_t(parts) * part;
        // The mask needs grain to be a power of two. Neighbours compute the same boundary, so
        // stretches neither overlap nor leave gaps.
        return part == 0 ? begin : std::min(end, (at + grain - 1) & ~(grain - 1));
    };
    const auto stretch = [&](std::size_t part) {
        const std::uintptr_t from = boundary(part), to = boundary(part + 1);
        if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, advice);
    };
    if (parts > 1)
        Crew(parts).run(std::size_t(parts), stretch);
    else
        stretch(0);
#else
    (void)pages, (void)advice, (void)grain, (void)grainsAPart, (void)threads;
#endif
}
