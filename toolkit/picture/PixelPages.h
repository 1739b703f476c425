// The system's pages under a picture's pixels, and advice on them
// (madvise) shared out among threads: to hand them out at once, or to take
// them back.
#pragma once

#include <QImage>
#include <cstdint>

// The whole pages a picture's pixels cover; empty where there are none.
struct PixelPages {
    std::uintptr_t begin = 0;
    std::uintptr_t end = 0;
    std::uintptr_t pageBytes = 0;

    static PixelPages of(const QImage& image);
    std::uint64_t bytes() const { return end - begin; }
};

// madvise(advice) on pages, by up to threads threads, each its own stretch
// of whole grains (pages, or large pages: two threads in one large page
// would wait for each other), and no thread fewer than grainsAPart of them.
void adviseInStretches(const PixelPages& pages, int advice, std::uintptr_t grain,
                       std::uintptr_t grainsAPart, int threads);
