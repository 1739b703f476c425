// Files that are not what they were when the read began, and names that are
// not files: another program shortening or rewriting the file while it is
// read, a FIFO, a device. The read ends with the picture as it was read or
// with the open's own message, never with a signal, and never waits for a
// writer that may not come.
#include "ByteInput.h"
#include "CaseNames.h"
#include "Error.h"
#include "OpenPicture.h"
#include "Picture.h"
#include "PictureBytes.h"
#include "PictureRows.h"
#include "ReadTestSupport.h"
#include "TestSupport.h"
#include "Thrown.h"

#include <QFile>
#include <QTemporaryDir>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString Prefix = QStringLiteral("Please use valid pictures with valid filenames ");

// Hands the rows on to a picture, and runs change() once the first band is
// in: the reader goes on with a file that is no longer the one it began.
class ChangingAfterFirstBand : public RowSink {
public:
    explicit ChangingAfterFirstBand(std::function<void()> change) : change_(std::move(change)) {}
    void start(const RowFormat& format) override { picture_.start(format); }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        picture_.putRows(y, count, rows);
        if (change_) std::exchange(change_, {})();
    }
    void finish() override { picture_.finish(); }
    Picture take() { return picture_.take(); }

private:
    std::function<void()> change_;
    PictureSink picture_;
};

Picture tallPicture(int seed) {
    // Tall enough for many bands, so most of the file is read after the
    // change.
    Picture picture(40, 300, 24);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, colorValue(x * 6 + seed, y % 256, (x * y + seed) % 256));
    return picture;
}

enum class Change { ShortenedToAFewBytes, Emptied, CopiedOver };

struct ChangeCase : NamedCase<ChangeCase, std::string> {
    PictureFileKind kind;
    Change change;
};

class FileChangedWhileRead : public ::testing::TestWithParam<ChangeCase> {};

TEST_P(FileChangedWhileRead, GivesThePictureAsReadOrAnError) {
    const ChangeCase& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const bool jpeg = c.kind == PictureFileKind::Jpeg;
    const QString path = dir.filePath(jpeg ? "x.jpg" : "x.bmp");
    const Picture original = tallPicture(0);
    const QByteArray bytes = jpeg ? jpegBytesOf(original) : bmpBytesOf(original);
    const QByteArray other = jpeg ? jpegBytesOf(tallPicture(77)) : bmpBytesOf(tallPicture(77));
    ASSERT_TRUE(writeAllBytes(path, bytes));
    const std::string name = QFile::encodeName(path).toStdString();

    ChangingAfterFirstBand sink([&] {
        switch (c.change) {
        case Change::ShortenedToAFewBytes:
            ASSERT_EQ(::truncate(name.c_str(), 100), 0);
            break;
        case Change::Emptied:
            ASSERT_EQ(::truncate(name.c_str(), 0), 0);
            break;
        case Change::CopiedOver:
            // As cp does: the same file, emptied and written anew.
            ASSERT_TRUE(writeAllBytes(path, other));
            break;
        }
    });
    const std::optional<Error> error =
        caughtError([&] { readPictureFileRows(name, c.kind, sink, OpenSettings{}); });
    if (error) {
        // A reader may find the rest of the file is no picture; it says so
        // in its own words.
        EXPECT_FALSE(error->message().isEmpty());
        return;
    }
    const Picture read = sink.take();
    ASSERT_EQ(read.width(), original.width());
    ASSERT_EQ(read.height(), original.height());
    if (!jpeg) {
        // The first band came before the change, as the file was. A bitmap
        // keeps its bottom row first, so its top rows are read first.
        for (int x = 0; x < original.width(); ++x)
            EXPECT_EQ(read.pixel(x, 0), original.pixel(x, 0)) << "x " << x;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Changes, FileChangedWhileRead,
    ::testing::Values(
        ChangeCase{"bitmap-shortened", PictureFileKind::Bitmap, Change::ShortenedToAFewBytes},
        ChangeCase{"bitmap-emptied", PictureFileKind::Bitmap, Change::Emptied},
        ChangeCase{"bitmap-copied-over", PictureFileKind::Bitmap, Change::CopiedOver},
        ChangeCase{"jpeg-shortened", PictureFileKind::Jpeg, Change::ShortenedToAFewBytes},
        ChangeCase{"jpeg-emptied", PictureFileKind::Jpeg, Change::Emptied},
        ChangeCase{"jpeg-copied-over", PictureFileKind::Jpeg, Change::CopiedOver}),
    caseName);

// Runs the window program's open on path, and gives its messages; a FIFO
// left waiting for a writer is opened for writing here after a generous
// time, so that the test fails rather than hangs.
QStringList openMessages(const QString& path, const std::string& fifo = {}) {
    Picture source(2, 2, 24);
    auto open = std::async(std::launch::async, [&] {
        QStringList shown;
        openPicture(path, source, OpenSettings{}, [&](const QString& m) { shown.append(m); });
        return shown;
    });
    if (open.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "the open waits for a writer";
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) ::close(writer);
    }
    return open.get();
}

TEST(NonRegularFiles, WindowProgramRefusesAFifoWithoutWaitingForItsWriter) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("pipe.bmp");
    const std::string fifo = QFile::encodeName(path).toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(openMessages(path, fifo),
              QStringList{Prefix + QStringLiteral("Cannot open file ") + path});
}

TEST(NonRegularFiles, WindowProgramRefusesADeviceThatNeverEnds) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("zero.bmp");
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), path));
    EXPECT_EQ(openMessages(path), QStringList{Prefix + QStringLiteral("Cannot open file ") + path});
}

TEST(NonRegularFiles, ReadThroughAStreamStopsAtTheCap) {
    // /dev/zero read as a stream: it never ends, so the read stops at the
    // cap with "Out of memory" instead of taking all there is.
    EXPECT_EQ(thrownMessage([] { FileInput input("/dev/zero", NonRegularFiles::ReadWhole); }),
              QStringLiteral("Out of memory"));
}

} // namespace
