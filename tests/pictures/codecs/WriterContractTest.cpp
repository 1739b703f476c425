// What every writer (BMP, JPEG, PNG, TIFF, WebP) does, held to one suite: a
// picture writes the same file whatever it holds its pixels in, a picture
// without pixels writes nothing at all, a sink's failure passes through
// after what it took, and rows given in bands of any size make the same
// file in memory, in a file and through a pipe (which takes its bytes in
// order only).
#include "CaseNames.h"
#include "FileSink.h"
#include "PictureBytes.h"
#include "PictureFiles.h"
#include "Rows.h"
#include "TestPictures.h"
#include "TestSinks.h"
#include "TestSupport.h"
#include "Thrown.h"

#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace test_pictures;

namespace {

struct WriterCase : NamedCase<WriterCase> {
    FormatId format;
};

class WriterContract : public ::testing::TestWithParam<WriterCase> {
protected:
    QByteArray fileOf(const Picture& picture) const {
        return pictureFileBytes(picture, GetParam().format);
    }
};

// Whatever the picture holds its pixels in, the file is the one a 24-bit
// picture of the same colours gives.
TEST_P(WriterContract, EveryStorageFormatWritesWhatA24BitCopyDoes) {
    struct Storage {
        int bitsPerPixel;
        ColorValue (*color)(int, int);
    };
    for (const Storage s : {Storage{1, twoColors}, Storage{4, twoColors}, Storage{8, patternColor},
                            Storage{16, patternColor}, Storage{32, patternColor}}) {
        SCOPED_TRACE(s.bitsPerPixel);
        const Picture source = makePicture(9, 7, s.bitsPerPixel, s.color, Indices::Exact);
        ASSERT_EQ(source.bitsPerPixel(), s.bitsPerPixel);
        Picture reference(9, 7, 24);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                reference.setPixel(x, y, source.pixel(x, y));
        EXPECT_TRUE(fileOf(source) == fileOf(reference));
        // And those colours are the intended ones, not something the
        // conversion made of them (16 bits keep 5 or 6 of each channel).
        if (s.bitsPerPixel == 16) continue;
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 9; ++x)
                ASSERT_EQ(source.pixel(x, y), s.color(x, y)) << x << "," << y;
    }
}

TEST_P(WriterContract, APictureWithoutPixelsWritesNothingAtAll) {
    for (const auto& [w, h] :
         {std::pair{0, 0}, std::pair{0, 4}, std::pair{0, 5}, std::pair{4, 0}, std::pair{5, 0}}) {
        CountingSink sink;
        writePicture(Picture(w, h, 24), GetParam().format, sink);
        EXPECT_EQ(sink.calls, 0) << w << "x" << h;
        EXPECT_TRUE(fileOf(Picture(w, h, 24)).isEmpty()) << w << "x" << h;
    }
}

TEST_P(WriterContract, ASinksFailurePassesThroughAfterWhatItTook) {
    // Noise, so that every format's file passes the sink's limits.
    const Picture picture = makePicture(40, 40, 24, noisyAt);
    for (const std::size_t limit : {std::size_t(10), std::size_t(100)}) {
        SCOPED_TRACE(limit);
        MemorySink memory;
        RefusingSink sink(memory, limit);
        EXPECT_EQ(thrownMessage([&] { writePicture(picture, GetParam().format, sink); }),
                  "Stream write error");
        EXPECT_EQ(memory.bytes().size(), qsizetype(limit));
    }
}

TEST_P(WriterContract, RowsInBandsOfAnySizeMakeOneFileInMemoryAFileOrAPipe) {
    // Every amount of a bitmap's row padding, 0 to 3 bytes.
    for (const int width : {4, 5, 6, 7}) {
        SCOPED_TRACE(width);
        const int height = 37;
        const Picture picture = makePicture(width, height, 24, patternColor);
        const QByteArray expected = fileOf(picture);
        ASSERT_FALSE(expected.isEmpty());
        const auto write = [&](ByteSink& sink) {
            const std::unique_ptr<RowSink> writer = makeWriter(GetParam().format, sink);
            writer->start(RowFormat{width, height, 24, RowLayout::Rgb24, {}});
            int y = 0;
            for (const int band : {1, 5, 20, 11}) {
                std::vector<const std::uint8_t*> rows;
                for (int i = 0; i < band; ++i)
                    rows.push_back(picture.constRow(y + i));
                writer->putRows(y, band, rows.data());
                y += band;
            }
            writer->finish();
        };
        MemorySink memory;
        write(memory);
        EXPECT_TRUE(memory.bytes() == expected) << "in memory";
        const ScratchFile file;
        ASSERT_GE(file.handle(), 0);
        FileSink onDisk(file.handle());
        write(onDisk);
        EXPECT_TRUE(file.bytes() == expected) << "in a file";
        int ends[2];
        ASSERT_EQ(::pipe(ends), 0);
        StreamSink pipe(ends[1]);
        QByteArray piped;
        std::thread reader([&] {
            char buffer[4096];
            for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
                piped.append(buffer, n);
        });
        write(pipe);
        ::close(ends[1]);
        reader.join();
        ::close(ends[0]);
        EXPECT_TRUE(piped == expected) << "through a pipe";
    }
}

// Rows given in spans, which a writer that takes rows whole gathers, make
// the file the rows make.
TEST_P(WriterContract, RowsInSpansMakeTheFileTheirRowsMake) {
    for (const int width : {5, 7}) {
        SCOPED_TRACE(width);
        const int height = 4;
        const Picture picture = makePicture(width, height, 24, patternColor);
        MemorySink memory;
        const std::unique_ptr<RowSink> writer = makeWriter(GetParam().format, memory);
        writer->start(RowFormat{width, height, 24, RowLayout::Rgb24, {}});
        for (int y = 0; y < height; ++y)
            for (int x = 0, n = 1; x < width; x += n, n = std::min(3, width - x))
                writer->putSpan({y, x, n, width, 3, picture.constRow(y) + 3 * std::size_t(x)});
        writer->finish();
        EXPECT_TRUE(memory.bytes() == fileOf(picture));
    }
}

// A writer that starts over empties its file and writes it anew: the file
// is the one the last rows make, whatever came before; a pipe cannot.
TEST_P(WriterContract, AWriterThatStartsOverWritesTheFileTheLastRowsMake) {
    const int width = 9, height = 23;
    const Picture picture = makePicture(width, height, 24, patternColor);
    const Picture before = makePicture(width, height, 24, noisyAt);
    const QByteArray expected = fileOf(picture);
    const auto give = [&](RowSink& writer, const Picture& rows, int count) {
        for (int y = 0; y < count; ++y) {
            const std::uint8_t* row = rows.constRow(y);
            writer.putRows(y, 1, &row);
        }
    };
    const ScratchFile file;
    ASSERT_GE(file.handle(), 0);
    FileSink onDisk(file.handle());
    RestartableWriter writer(GetParam().format, onDisk);
    ASSERT_TRUE(writer.canStartOver());
    writer.start(RowFormat{width, height, 24, RowLayout::Rgb24, {}});
    give(writer, before, height - 2);
    writer.startOver();
    give(writer, picture, height);
    writer.finish();
    EXPECT_TRUE(file.bytes() == expected);

    StreamSink pipe(file.handle());
    EXPECT_FALSE(RestartableWriter(GetParam().format, pipe).canStartOver());
}

INSTANTIATE_TEST_SUITE_P(Writers, WriterContract,
                         ::testing::Values(WriterCase{"Bmp", FormatId::Bmp},
                                           WriterCase{"Jpeg", FormatId::Jpeg},
                                           WriterCase{"Png", FormatId::Png},
                                           WriterCase{"Tiff", FormatId::Tiff},
                                           WriterCase{"Webp", FormatId::Webp}),
                         caseName);

} // namespace
