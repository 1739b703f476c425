// The 24-bit Windows bitmap writer: header fields, row layout and padding,
// conversion from every storage format, the stored starting picture, and
// rows given in bands of any size, to memory, a file or a pipe.
#include "BmpWriter.h"

#include "FileSink.h"
#include "PictureBytes.h"
#include "TestSupport.h"
#include "WriteTestSupport.h"

#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

QByteArray bmpOf(const Picture& picture) {
    return bmpBytesOf(picture);
}

std::uint32_t le32(const QByteArray& b, int at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | std::uint8_t(b[at + i]);
    return v;
}

std::uint16_t le16(const QByteArray& b, int at) {
    return std::uint16_t(std::uint8_t(b[at]) | std::uint8_t(b[at + 1]) << 8);
}

struct SizeCase {
    const char* name;
    int width;
    int height;
    std::uint32_t rowSize;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpHeader : public ::testing::TestWithParam<SizeCase> {};

TEST_P(BmpHeader, HoldsEveryFieldOfTheLayout) {
    const SizeCase c = GetParam();
    const QByteArray b = bmpOf(makePicture(c.width, c.height, 24, patternColor));
    const std::uint32_t imageSize = c.rowSize * std::uint32_t(c.height);
    ASSERT_EQ(std::uint32_t(b.size()), 54 + imageSize);
    EXPECT_EQ(bmp24FileSize(c.width, c.height), std::uint64_t(b.size()));
    EXPECT_EQ(b.left(2), "BM");
    EXPECT_EQ(le32(b, 2), 54 + imageSize);
    EXPECT_EQ(le16(b, 6), 0);
    EXPECT_EQ(le16(b, 8), 0);
    EXPECT_EQ(le32(b, 10), 54u);
    EXPECT_EQ(le32(b, 14), 40u);
    EXPECT_EQ(le32(b, 18), std::uint32_t(c.width));
    EXPECT_EQ(le32(b, 22), std::uint32_t(c.height));
    EXPECT_EQ(le16(b, 26), 1);
    EXPECT_EQ(le16(b, 28), 24);
    EXPECT_EQ(le32(b, 30), 0u);
    EXPECT_EQ(le32(b, 34), imageSize);
    EXPECT_EQ(le32(b, 38), 0u);
    EXPECT_EQ(le32(b, 42), 0u);
    EXPECT_EQ(le32(b, 46), 0u);
    EXPECT_EQ(le32(b, 50), 0u);
}

// Every pixel sits at its bottom-up place as blue, green, red, and every
// padding byte is zero.
TEST_P(BmpHeader, RowsGoBottomFirstAsBlueGreenRedWithZeroPadding) {
    const SizeCase c = GetParam();
    const Picture picture = makePicture(c.width, c.height, 24, patternColor);
    const QByteArray b = bmpOf(picture);
    for (int y = 0; y < c.height; ++y) {
        const int row = 54 + int(c.rowSize) * (c.height - 1 - y);
        for (int x = 0; x < c.width; ++x) {
            const ColorValue v = picture.pixel(x, y);
            ASSERT_EQ(std::uint8_t(b[row + 3 * x]), blueOf(v)) << x << "," << y;
            ASSERT_EQ(std::uint8_t(b[row + 3 * x + 1]), greenOf(v)) << x << "," << y;
            ASSERT_EQ(std::uint8_t(b[row + 3 * x + 2]), redOf(v)) << x << "," << y;
        }
        for (int p = 3 * c.width; p < int(c.rowSize); ++p)
            ASSERT_EQ(b[row + p], 0) << "padding " << p << " of row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, BmpHeader,
    ::testing::Values(SizeCase{"OnePixel", 1, 1, 4}, SizeCase{"OneWide", 1, 5, 4},
                      SizeCase{"TwoWide", 2, 3, 8}, SizeCase{"ThreeWide", 3, 2, 12},
                      SizeCase{"FourWideNoPadding", 4, 2, 12}, SizeCase{"FiveWide", 5, 1, 16},
                      SizeCase{"StartingPictureSize", 321, 419, 964},
                      // More rows than one output block holds.
                      SizeCase{"ManyBlocks", 700, 1600, 2100}),
    [](const auto& info) { return std::string(info.param.name); });

// A 3 x 2 picture written out by hand from the format.
TEST(BmpWriter, SmallPictureMatchesHandWrittenFile) {
    Picture p(3, 2, 24);
    p.setPixel(0, 0, colorValue(0xFF, 0x00, 0x00));
    p.setPixel(1, 0, colorValue(0x00, 0xFF, 0x00));
    p.setPixel(2, 0, colorValue(0x00, 0x00, 0xFF));
    p.setPixel(0, 1, colorValue(0x01, 0x02, 0x03));
    p.setPixel(1, 1, colorValue(0xFF, 0xFF, 0xFF));
    p.setPixel(2, 1, colorValue(0x80, 0x40, 0x20));
    const unsigned char expected[] = {
        'B',  'M',  78,   0,    0,    0,    0,    0,    0,    0, 54, 0, 0, 0, // file header
        40,   0,    0,    0,    3,    0,    0,    0,    2,    0, 0,  0, 1, 0,
        24,   0, // size, width, height, planes, bits
        0,    0,    0,    0,    24,   0,    0,    0,    0,    0, 0,  0, 0, 0,
        0,    0,                                     // compression, image size, resolution
        0,    0,    0,    0,    0,    0,    0,    0, // colours used, important
        0x03, 0x02, 0x01, 0xFF, 0xFF, 0xFF, 0x20, 0x40, 0x80, 0, 0,  0, // bottom row
        0x00, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0x00, 0, 0,  0, // top row
    };
    EXPECT_EQ(bmpOf(p), QByteArray(reinterpret_cast<const char*>(expected), sizeof expected));
}

struct FormatCase {
    const char* name;
    int bitsPerPixel;
    ColorValue (*color)(int, int);
};

void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpFromStorageFormat : public ::testing::TestWithParam<FormatCase> {};

// Whatever the picture holds its pixels in, the file is the one a 24-bit
// picture of the same colours gives.
TEST_P(BmpFromStorageFormat, WritesTheSameFileAsA24BitCopy) {
    const FormatCase c = GetParam();
    const Picture source = makePicture(7, 5, c.bitsPerPixel, c.color);
    ASSERT_EQ(source.bitsPerPixel(), c.bitsPerPixel);
    Picture reference(7, 5, 24);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            reference.setPixel(x, y, source.pixel(x, y));
    EXPECT_EQ(bmpOf(source), bmpOf(reference));
    // And those colours are the intended ones, not something the conversion
    // made of them.
    if (c.bitsPerPixel != 16) {
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 7; ++x)
                ASSERT_EQ(source.pixel(x, y), c.color(x, y));
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, BmpFromStorageFormat,
                         ::testing::Values(FormatCase{"OneBit", 1, twoColors},
                                           FormatCase{"FourBit", 4, twoColors},
                                           FormatCase{"EightBit", 8, patternColor},
                                           FormatCase{"SixteenBit", 16, patternColor},
                                           FormatCase{"ThirtyTwoBit", 32, patternColor}),
                         [](const auto& info) { return std::string(info.param.name); });

struct EmptyCase {
    const char* name;
    int width;
    int height;
};

void PrintTo(const EmptyCase& c, std::ostream* os) {
    *os << c.name;
}

class BmpOfEmptyPicture : public ::testing::TestWithParam<EmptyCase> {};

TEST_P(BmpOfEmptyPicture, WritesNothingAtAll) {
    CountingSink sink;
    writePicture(Picture(GetParam().width, GetParam().height, 24), OutputFormat::Bmp, sink);
    EXPECT_EQ(sink.calls, 0);
    EXPECT_EQ(bmp24FileSize(GetParam().width, GetParam().height), 0u);
}

INSTANTIATE_TEST_SUITE_P(Sizes, BmpOfEmptyPicture,
                         ::testing::Values(EmptyCase{"NoPixels", 0, 0},
                                           EmptyCase{"NoColumns", 0, 5}, EmptyCase{"NoRows", 5, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BmpWriter, SizeBeyondThe32BitFieldsIsRefused) {
    // Rows of 4 bytes: 54 + 4 * h must stay within 0xFFFFFFFF.
    EXPECT_EQ(bmp24FileSize(1, 1073741810), 54 + 4ull * 1073741810);
    EXPECT_EQ(bmp24FileSize(1, 1073741811), 0u);
    // Square: 37837 wide gives rows of 113512 bytes and still fits.
    EXPECT_EQ(bmp24FileSize(37837, 37837), 54 + 113512ull * 37837);
    EXPECT_EQ(bmp24FileSize(37838, 37838), 0u);
}

TEST(BmpWriter, SinkFailurePassesThrough) {
    MemorySink memory;
    RefusingSink sink(memory, 100);
    try {
        writePicture(makePicture(40, 40, 24, patternColor), OutputFormat::Bmp, sink);
        FAIL() << "no error";
    } catch (const Error& e) {
        EXPECT_EQ(e.message(), "Stream write error");
    }
}

// ---- the row writer ---------------------------------------------------------

// An open file in a folder of its own, gone with the object.
class ScratchFile {
public:
    ScratchFile() : path_(dir_.filePath(QStringLiteral("file"))) {
        handle_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    ~ScratchFile() {
        if (handle_ >= 0) ::close(handle_);
    }
    int handle() const { return handle_; }
    QByteArray bytes() const { return readAllBytes(path_); }

private:
    QTemporaryDir dir_;
    QString path_;
    int handle_ = -1;
};

TEST(BmpWriter, RowsInBandsOfAnySizeToMemoryAFileOrAPipe) {
    // Every amount of row padding, 0 to 3 bytes.
    for (const int width : {4, 5, 6, 7}) {
        SCOPED_TRACE(width);
        const int height = 37;
        const Picture picture = makePicture(width, height, 24, patternColor);
        const QByteArray expected = bmpOf(picture);
        const auto write = [&](ByteSink& sink) {
            BmpWriter writer(sink);
            writer.start(RowFormat{width, height, 24, RowLayout::Rgb24, {}});
            int y = 0;
            for (const int band : {1, 5, 20, 11}) {
                std::vector<const std::uint8_t*> rows;
                for (int i = 0; i < band; ++i)
                    rows.push_back(picture.constRow(y + i));
                writer.putRows(y, band, rows.data());
                y += band;
            }
            writer.finish();
        };
        MemorySink memory;
        write(memory);
        EXPECT_TRUE(memory.bytes() == expected) << "in memory";
        const ScratchFile file;
        ASSERT_GE(file.handle(), 0);
        FileSink onDisk(file.handle());
        write(onDisk);
        EXPECT_TRUE(file.bytes() == expected) << "in a file";
        // A pipe takes its bytes in order only; the file holds its last row
        // first, so it goes out whole at the end.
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

TEST(FileSink, AShortWriteIsAStreamWriteErrorAfterWhatFit) {
    // The system lets the file grow to 100 bytes only: a write across that
    // mark is cut short there, the next one refused.
    const ScratchFile file;
    ASSERT_GE(file.handle(), 0);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QByteArray a(40, 'a'), b(40, 'b'), c(40, 'c');
    const QByteArray bytes = a + b + c;
    FileSink sink(file.handle());
    QString message;
    try {
        sink.writeAt(0, bytes.constData(), std::size_t(bytes.size()));
    } catch (const Error& e) {
        message = e.message();
    }
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(file.bytes(), a + b + QByteArray(20, 'c'));
}

// Before any edge pass the result picture is the stored starting picture;
// saving it gives back that very file.
TEST(BmpWriter, StartingResultPictureGivesTheStoredFileByteForByte) {
    const QString path = sourcePath("resources/pictures/result.bmp");
    ASSERT_TRUE(QFileInfo::exists(path)) << qPrintable(path);
    const QByteArray stored = readAllBytes(path);
    QImage image(path);
    ASSERT_FALSE(image.isNull());
    const Picture result(image.convertToFormat(QImage::Format_RGB888), 24);
    ASSERT_EQ(result.width(), 321);
    ASSERT_EQ(result.height(), 419);
    const QByteArray written = bmpOf(result);
    EXPECT_EQ(written.size(), 403970);
    EXPECT_EQ(le32(written, 10), 54u);
    EXPECT_EQ(le32(written, 34), 403916u);
    EXPECT_TRUE(written == stored) << "differs from the stored file";
}

} // namespace
