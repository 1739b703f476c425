// Whether fresh picture memory is asked for in large pages (2 MiB on
// x86-64, transparent huge pages).
//
// A picture in large pages costs the system one fault and one entry per
// 2 MiB instead of per 4 KiB, both when it hands the memory out and when it
// takes it back: a 24-megapixel picture's 69 MiB are made and freed in a
// few milliseconds instead of some thirty. But where the system has no
// large page free and is set to make them on demand (defrag "madvise",
// Debian's default, "defer+madvise" or "always"), asking for them makes it
// stop and compact memory first, which took 150 ms for a 24-megapixel
// picture. And under a hypervisor that takes free memory back (a virtio
// balloon reporting free pages), the free blocks of a large page or more
// are the ones handed back: each large page taken from them costs the host
// a fault per small page, 90 ms for a 24-megapixel picture, where small
// pages come from the blocks still held. So they are asked for only when
// the system cannot stall on them: it has free blocks of a large page or
// more still its own, enough to cover the picture, or it never compacts
// for a request ("defer", "never") and hands no free memory back.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// What the system says of its large pages: the texts of
// /sys/kernel/mm/transparent_hugepage/enabled and defrag, the sizes of a
// large page (hpage_pmd_size) and of a page, and the order (in pages, a
// power of two) from which free blocks are handed back to a hypervisor,
// none where nothing is.
struct LargePageSettings {
    static constexpr int NoneHandedBack = -1;

    std::string enabled;
    std::string defrag;
    std::uint64_t largePageBytes = 0;
    std::uint64_t pageBytes = 0;
    int handedBackOrder = NoneHandedBack;
};

// The word a setting has chosen, in brackets among the others ("always
// [madvise] never" chooses "madvise"); empty when none is.
std::string_view chosenWord(std::string_view setting);

// How many large pages of 2^order pages each the free blocks listed in
// /proc/buddyinfo's text make in the zones a process's memory comes from
// (Normal and Movable, every node), a larger block counting as the large
// pages it holds; blocks of belowOrder pages or more are left out.
std::uint64_t freeLargePages(std::string_view buddyinfo, int order, int belowOrder = 64);

// Whether bytes of fresh memory are asked for in large pages under those
// settings, with the free blocks buddyinfo lists.
bool largePagesWithoutStall(std::uint64_t bytes, const LargePageSettings& settings,
                            std::string_view buddyinfo);

// The same on this system: its settings read once, its free blocks each
// time. False where the files are not there. Free blocks are taken as
// handed back from page_reporting's order on where a virtio balloon
// reports free pages.
bool largePagesWithoutStall(std::uint64_t bytes);

// The size of a large page on this system; 0 where it has none.
std::uint64_t largePageBytes();
