// A picture replaced or destroyed gives its pixels back on the release
// thread: they are gone once the release is waited for, and pixels another
// picture still shares stay as they were.
#include "PixelRelease.h"

#include "ChildProcess.h"
#include "Picture.h"

#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <unistd.h>

namespace {

// A 24-bit picture of about 64 MiB, every page of it written.
constexpr int Width = 4800;
constexpr int Height = 4800;
constexpr std::uint64_t PictureBytes = std::uint64_t(Width) * 3 * Height;

std::uint64_t residentBytes() {
    std::FILE* file = std::fopen("/proc/self/statm", "re");
    if (!file) return 0;
    unsigned long long size = 0, resident = 0;
    const bool read = std::fscanf(file, "%llu %llu", &size, &resident) == 2;
    std::fclose(file);
    return read ? resident * std::uint64_t(::sysconf(_SC_PAGESIZE)) : 0;
}

Picture writtenPicture() {
    Picture picture(Width, Height, 24);
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width * 3; x += 512)
            picture.row(y)[x] = std::uint8_t(y + x);
    return picture;
}

struct Ending {
    const char* name;
    std::function<void(std::optional<Picture>&)> end;
};

TEST(PixelRelease, PixelsOfAPictureThatGoesAreBackOnceWaitedFor) {
    const Ending endings[] = {
        {"destroyed", [](std::optional<Picture>& p) { p.reset(); }},
        {"assigned an empty one", [](std::optional<Picture>& p) { *p = Picture(); }},
        {"moved into", [](std::optional<Picture>& p) { *p = Picture(16, 16, 24); }},
        {"copied into",
         [](std::optional<Picture>& p) {
             const Picture small(16, 16, 24);
             *p = small;
         }},
        {"narrowed", [](std::optional<Picture>& p) { p->setWidth(8); }},
    };
    for (const Ending& ending : endings) {
        SCOPED_TRACE(ending.name);
        // Its pages written on this thread alone, whatever other threads
        // the test program had at the fork.
        std::optional<Picture> picture(std::in_place,
                                       Picture::allocateStorage(Width, Height,
                                                                QImage::Format_RGB888,
                                                                Picture::FreshPages::TouchedNow, 1),
                                       24);
        waitForPixelReleases();
        const std::uint64_t before = residentBytes();
        ending.end(picture);
        waitForPixelReleases();
        EXPECT_LT(residentBytes() + PictureBytes * 9 / 10, before);
    }
}

TEST(PixelRelease, SharedPixelsStayWithTheirOtherHolder) {
    Picture kept;
    {
        Picture going = writtenPicture();
        kept = going;
        going = Picture();
        waitForPixelReleases();
    }
    waitForPixelReleases();
    ASSERT_EQ(kept.width(), Width);
    for (int y = 0; y < Height; y += 97)
        for (int x = 0; x < Width * 3; x += 512)
            ASSERT_EQ(kept.constRow(y)[x], std::uint8_t(y + x)) << x << ", " << y;
}

TEST(PixelRelease, ManyReleasesAllEnd) {
    const std::uint64_t before = residentBytes();
    for (int i = 0; i < 8; ++i)
        releasePixels(Picture::allocateStorage(2048, 1024, QImage::Format_RGB888));
    waitForPixelReleases();
    EXPECT_LT(residentBytes(), before + PictureBytes / 2);
}

// A fork waits for the frees handed over: the child holds nothing the
// parent had let go, and what it lets go itself is freed too.
TEST(PixelRelease, AForkedChildHoldsNothingLetGoAndFreesItsOwn) {
    waitForPixelReleases();
    const std::uint64_t before = residentBytes();
    // Freed on the release thread as the child is made.
    std::optional<Picture>(writtenPicture()).reset();
    const int status = test_support::exitStatusInChild([before] {
        // A child that waits for ever ends here instead.
        ::alarm(30);
        if (residentBytes() > before + PictureBytes / 2) return 2;
        waitForPixelReleases();
        // Its pages written on this thread alone, whatever other threads
        // the test program had at the fork.
        std::optional<Picture> picture(std::in_place,
                                       Picture::allocateStorage(Width, Height,
                                                                QImage::Format_RGB888,
                                                                Picture::FreshPages::TouchedNow, 1),
                                       24);
        const std::uint64_t holding = residentBytes();
        picture.reset();
        waitForPixelReleases();
        return residentBytes() + PictureBytes * 9 / 10 < holding ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
    waitForPixelReleases();
}

} // namespace
