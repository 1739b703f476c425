// Inputs that would make a run take more memory than it can have, or wait
// for ever: small files that claim huge pictures, a device that never ends,
// a FIFO. Each run is limited to an address space of its own, and a claim
// the memory is not there for fails with "Out of memory" before the memory
// is taken, so its peak stays small.
#include "CaseNames.h"
#include "CliTestSupport.h"
#include "EncodedFiles.h"

#include <QTemporaryDir>
#include <cstdio>
#include <jpeglib.h>
#include <map>
#include <sys/stat.h>
#include <thread>

using namespace cli_test;
using encoded::deflated, encoded::pngChunk, encoded::PngSignature;

namespace {

const QString OutOfMemory =
    QStringLiteral("Please use valid pictures with valid filenames Out of memory");

constexpr std::uint64_t GiB = std::uint64_t(1) << 30;

void put(QByteArray& bytes, int at, std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i)
        bytes[at + i] = char(value >> (8 * i));
}

// A bitmap's headers, its colour table (grey levels) and then body.
QByteArray bitmap(std::int32_t width, std::int32_t height, int bits, std::uint32_t compression,
                  const QByteArray& body = {}) {
    const int colours = bits <= 8 ? 1 << bits : 0;
    const int offset = 54 + 4 * colours;
    QByteArray file(offset, '\0');
    file[0] = 'B';
    file[1] = 'M';
    put(file, 2, std::uint32_t(offset + body.size()), 4);
    put(file, 10, std::uint32_t(offset), 4);
    put(file, 14, 40, 4);
    put(file, 18, std::uint32_t(width), 4);
    put(file, 22, std::uint32_t(height), 4);
    put(file, 26, 1, 2);
    put(file, 28, std::uint32_t(bits), 2);
    put(file, 30, compression, 4);
    put(file, 46, std::uint32_t(colours), 4);
    for (int i = 0; i < colours; ++i)
        put(file, 54 + 4 * i, std::uint32_t(i * 255 / (colours - 1)) * 0x010101u, 4);
    return file + body;
}

// A small progressive JPEG of grey noise: a file of many scans, which the
// library can only decode with the whole picture's coefficients in memory.
QByteArray progressiveJpeg(int width, int height) {
    jpeg_compress_struct c{};
    jpeg_error_mgr errors{};
    c.err = jpeg_std_error(&errors);
    jpeg_create_compress(&c);
    unsigned char* bytes = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &bytes, &size);
    c.image_width = JDIMENSION(width);
    c.image_height = JDIMENSION(height);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (std::size_t i = 0; i < row.size(); ++i)
            row[i] = JSAMPLE((i * 37 + std::size_t(y) * 101) % 251);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    const QByteArray file(reinterpret_cast<const char*>(bytes), qsizetype(size));
    jpeg_destroy_compress(&c);
    std::free(bytes);
    return file;
}

// A little-endian TIFF of one directory: its tags (LONG values, SHORT for
// the few that must be), after data that the offsets in the tags point at
// from byte 8.
QByteArray tiff(const std::map<std::uint16_t, std::vector<std::uint32_t>>& tags,
                const QByteArray& data) {
    const auto isShort = [](std::uint16_t tag) { return tag == 258 || tag == 259 || tag == 262; };
    const int ifd = 8 + int(data.size());
    int extra = ifd + 2 + 12 * int(tags.size()) + 4;
    QByteArray head(8, '\0'), entries, values;
    head[0] = head[1] = 'I';
    head[2] = '*';
    put(head, 4, std::uint32_t(ifd), 4);
    entries.resize(2);
    put(entries, 0, std::uint32_t(tags.size()), 2);
    for (const auto& [tag, numbers] : tags) {
        const int size = isShort(tag) ? 2 : 4;
        QByteArray raw(size * int(numbers.size()), '\0');
        for (std::size_t i = 0; i < numbers.size(); ++i)
            put(raw, size * int(i), numbers[i], size);
        QByteArray entry(12, '\0');
        put(entry, 0, tag, 2);
        put(entry, 2, size == 2 ? 3 : 4, 2);
        put(entry, 4, std::uint32_t(numbers.size()), 4);
        if (raw.size() <= 4) {
            entry.replace(8, raw.size(), raw);
        } else {
            put(entry, 8, std::uint32_t(extra + values.size()), 4);
            values += raw;
        }
        entries += entry;
    }
    return head + data + entries + QByteArray(4, '\0') + values;
}

// A grey picture of one strip of this many rows, its Deflate stream cut to
// a quarter: 5 kB a row that claim 20 million pixels across.
QByteArray wideCutTiff(std::uint32_t rows) {
    const std::uint32_t width = 20'000'000;
    const QByteArray stream = deflated(QByteArray(qsizetype(width) * rows, '\0'));
    const QByteArray cut = stream.left(stream.size() / 4);
    return tiff({{256, {width}},
                 {257, {rows}},
                 {258, {8}},
                 {259, {8}},
                 {262, {1}},
                 {273, {8}},
                 {278, {rows}},
                 {279, {std::uint32_t(cut.size())}}},
                cut);
}

// 16 x 16 RGB pixels in tiles of 16384 x 16384: a row of tiles is 805 MB.
QByteArray hugeTilesTiff() {
    const QByteArray pixels(16 * 16 * 3, '\x40');
    return tiff({{256, {16}},
                 {257, {16}},
                 {258, {8, 8, 8}},
                 {259, {1}},
                 {262, {2}},
                 {277, {3}},
                 {322, {16384}},
                 {323, {16384}},
                 {324, {8}},
                 {325, {std::uint32_t(pixels.size())}}},
                pixels);
}

// 128 strips of 8192 x 1024 grey that all point at one Deflate stream, and
// enough bytes after it that the file's length alone would back the
// gigapixel they claim.
QByteArray sharedStripsTiff() {
    const std::uint32_t width = 8192, rows = 1024, strips = 128;
    const QByteArray stream = deflated(QByteArray(width * rows, '\0'));
    return tiff({{256, {width}},
                 {257, {rows * strips}},
                 {258, {8}},
                 {259, {8}},
                 {262, {1}},
                 {273, std::vector<std::uint32_t>(strips, 8)},
                 {278, {rows}},
                 {279, std::vector<std::uint32_t>(strips, std::uint32_t(stream.size()))}},
                stream + QByteArray(256 * 1024, '\0'));
}

// A valid PNG of 40 million x rows pixels of 1 bit in 5 kB a row: a row of
// the program's pixels is 120 MB.
QByteArray wideOneBitPng(std::uint32_t rows = 1) {
    const std::uint32_t width = 40'000'000;
    QByteArray header;
    appendBig32(header, width), appendBig32(header, rows);
    header.append(QByteArray::fromHex("0100000000")); // 1 bit, grey, no interlace
    return PngSignature + pngChunk("IHDR", header) +
           pngChunk("IDAT", deflated(QByteArray(qsizetype(1 + width / 8) * rows, '\0'))) +
           pngChunk("IEND", {});
}

struct Claim : NamedCase<Claim, std::string> {
    QString fileName;
    std::function<QByteArray()> bytes;
    QStringList options;
    // What the run may hold at most; the claim asks for far more.
    long peakKiB;
    QString output = QStringLiteral("out.bmp");
};

std::vector<Claim> claims() {
    return {
        // 118 bytes claiming 84 million x 3 pixels of 4 bits.
        {"header-of-a-very-wide-4-bit-bitmap",
         "wide4.bmp",
         [] { return bitmap(84'000'000, 3, 4, 0); },
         {},
         64 * 1024},
        // 54 bytes claiming 100 million x 1 pixels of 24 bits: 300 MB of
        // picture, more than a claim the file does not back may have (a row
        // goes through in spans, so little more is taken).
        {"header-of-a-very-wide-24-bit-bitmap",
         "wide24.bmp",
         [] { return bitmap(100'000'000, 1, 24, 0); },
         {},
         64 * 1024},
        // A run-length stream just long enough to paint 30000 x 30000: the
        // picture is expanded whole, 2.7 GB, more than the run may have.
        {"run-length-bitmap-larger-than-memory",
         "rle.bmp",
         [] { return bitmap(30000, 30000, 8, 1, QByteArray(7'100'000, '\0')); },
         {},
         64 * 1024},
        // A small progressive JPEG whose frame claims 65500 x 65500, padded
        // so that its length backs the claim's pixel count: the library's
        // coefficients alone would take over 12 GB.
        {"progressive-jpeg-larger-than-memory",
         "huge.jpg",
         [] {
             QByteArray jpeg = withFrameSize(progressiveJpeg(64, 64), 65500, 65500);
             return jpeg + QByteArray(600'000, '\0');
         },
         {},
         64 * 1024},
        // A small picture in tiles far larger than it, whose row of tiles
        // the file's bytes do not back.
        {"tiff-of-16-pixels-in-huge-tiles", "tiles.tif", hugeTilesTiff, {}, 64 * 1024},
        // What the pass and the writer take for rows 20 million pixels
        // wide, far more than 5 kB back: two rows, which the pass takes
        // whole.
        {"tiff-that-claims-very-wide-rows",
         "wide.tif",
         [] { return wideCutTiff(2); },
         {},
         64 * 1024},
        // The same from a valid file, which backs its pixels but not
        // what the pass takes for them.
        {"png-of-two-very-wide-1-bit-rows",
         "wide.png",
         [] { return wideOneBitPng(2); },
         {},
         64 * 1024},
        // The same for a writer alone that takes its rows whole, from a
        // valid file.
        {"png-of-a-very-wide-1-bit-row",
         "wide.png",
         [] { return wideOneBitPng(); },
         {"--no-edges"},
         64 * 1024,
         QStringLiteral("out.png")},
        // One stream read for every strip: its bytes back one strip.
        {"tiff-whose-strips-share-one-stream", "shared.tif", sharedStripsTiff, {}, 64 * 1024},
        // A device read as a stream: held up to the cap, then refused.
        {"device-that-never-ends", "zero.bmp", {}, {}, 320 * 1024},
    };
}

class CliClaim : public CliFiles, public ::testing::WithParamInterface<Claim> {};

TEST_P(CliClaim, FailsAtOnceWithOutOfMemory) {
    const Claim& c = GetParam();
    QString input = path(c.fileName);
    if (c.bytes)
        file(c.fileName, c.bytes());
    else
        ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), input));
    const QString output = path(c.output);
    RunSetup limited;
    limited.addressSpace = 2 * GiB;
    const RunResult run = runFindEdges(c.options + QStringList{input, output}, limited);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(linesOf(run.err), QStringList{message(OutOfMemory)});
    EXPECT_LT(run.peakKiB, c.peakKiB) << "memory taken before the claim was refused";
    EXPECT_FALSE(QFile::exists(output));
}

INSTANTIATE_TEST_SUITE_P(Claims, CliClaim, ::testing::ValuesIn(claims()), caseName);

TEST_F(CliFiles, AVeryWideRowCutShortFailsAtItsDamageInLittleMemory) {
    // One row goes through in spans, so the claim is small: the run reads
    // what the file holds and stops where its stream does.
    const QString input = file(QStringLiteral("wide.tif"), wideCutTiff(1));
    const QString output = path(QStringLiteral("out.bmp"));
    RunSetup limited;
    limited.addressSpace = 2 * GiB;
    const RunResult run = runFindEdges({input, output}, limited);
    EXPECT_EQ(run.exitCode, 1);
    const QStringList lines = linesOf(run.err);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].startsWith(message(QStringLiteral("Please use valid pictures with valid "
                                                           "filenames TIFF error: "))))
        << lines[0].toStdString();
    EXPECT_LT(run.peakKiB, 64 * 1024);
    EXPECT_FALSE(QFile::exists(output));
    EXPECT_EQ(namesIn(dir.path()), QStringList{QStringLiteral("wide.tif")});
}

TEST_F(CliFiles, PictureThatFitsIsWrittenUnderALimit) {
    // Memory is refused only where it is not there: a picture of some
    // size in a process limited to a little more than it needs.
    const Picture picture = scene(1500, 1000);
    const QString input = file(QStringLiteral("fits.bmp"), bmpBytesOf(picture));
    const QString output = path(QStringLiteral("out.bmp"));
    RunSetup limited;
    limited.addressSpace = GiB;
    const RunResult run =
        runFindEdges({QStringLiteral("--depth"), QStringLiteral("20"), input, output}, limited);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readAllBytes(output), bmpBytesOf(edgesOf(picture, 20)));
}

// Writes bytes into the FIFO once a reader has it open, then closes it.
class FifoWriter {
public:
    FifoWriter(const QString& fifo, QByteArray bytes)
        : name_(QFile::encodeName(fifo).toStdString()), thread_([this, bytes] {
              const int handle = ::open(name_.c_str(), O_WRONLY | O_CLOEXEC);
              if (handle < 0) return;
              for (qsizetype done = 0; done < bytes.size();) {
                  const ssize_t n =
                      ::write(handle, bytes.constData() + done, std::size_t(bytes.size() - done));
                  if (n <= 0) break;
                  done += n;
              }
              ::close(handle);
          }) {}
    ~FifoWriter() {
        // A writer no one read from is let go.
        const int reader = ::open(name_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        thread_.join();
        if (reader >= 0) ::close(reader);
    }

private:
    std::string name_;
    std::thread thread_;
};

TEST_F(CliFiles, FifoIsReadOnceForEveryBranchItsNameRuns) {
    // "x.jpg.bmp" runs the JPEG branch, then the bitmap branch, on what the
    // one writer wrote.
    const Picture picture = scene(30, 20);
    const QString fifo = path(QStringLiteral("x.jpg.bmp"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QString output = path(QStringLiteral("out.bmp"));
    ::signal(SIGPIPE, SIG_IGN);
    FifoWriter writer(fifo, bmpBytesOf(picture));
    const RunResult run = runFindEdges({QStringLiteral("--no-edges"), fifo, output});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_EQ(readAllBytes(output), bmpBytesOf(picture));
}

// A picture whose top rows are near white: its columns' heads wait from the
// first row to the last.
Picture brightSky(int width, int height) {
    Picture picture = scene(width, height);
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, colorValue(250, 250, 250));
    return picture;
}

// A run's peak memory counts what the test held when it started the run,
// so the tests below hold no picture while a run goes on, and compare the
// peak with half the picture.
constexpr int Width = 4000, Height = 3000;
constexpr long HalfPictureKiB = long(Width) * Height * 3 / 1024 / 2;

// What waits for the heads is kept small, not as a second picture.
TEST_F(CliFiles, RowsThatWaitForTheHeadsAreNotASecondPicture) {
    const QString input = file(QStringLiteral("sky.bmp"), bmpBytesOf(brightSky(Width, Height)));
    const QString output = path(QStringLiteral("out.bmp"));
    const RunResult run = runFindEdges({input, output});
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_LT(run.peakKiB, HalfPictureKiB);
    EXPECT_TRUE(readAllBytes(output) == bmpBytesOf(edgesOf(brightSky(Width, Height), 49)));
}

// Standard output gets the file once it is whole; until then it waits in a
// temporary file without a name, not in memory.
TEST_F(CliFiles, StandardOutputWaitsInAnUnnamedTemporaryFile) {
    const QString input = file(QStringLiteral("in.bmp"), bmpBytesOf(scene(Width, Height)));
    const QString temporaries = path(QStringLiteral("tmp"));
    ASSERT_TRUE(QDir().mkpath(temporaries));
    RunSetup setup;
    setup.environment = {"TMPDIR=" + QFile::encodeName(temporaries).toStdString()};
    const RunResult run =
        runFindEdges({QStringLiteral("--no-edges"), input, QStringLiteral("-")}, setup);
    EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
    EXPECT_LT(run.peakKiB, HalfPictureKiB);
    EXPECT_TRUE(run.out == readAllBytes(input));
    EXPECT_EQ(namesIn(temporaries), QStringList());

    // Where there can be no temporary file, the run says so and writes
    // nothing.
    const QString missing = path(QStringLiteral("missing"));
    setup.environment = {"TMPDIR=" + QFile::encodeName(missing).toStdString()};
    const RunResult failed =
        runFindEdges({QStringLiteral("--no-edges"), input, QStringLiteral("-")}, setup);
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, QByteArray());
    EXPECT_EQ(linesOf(failed.err),
              QStringList{message(QStringLiteral("Cannot create a temporary file in %1: No "
                                                 "such file or directory")
                                      .arg(missing))});
}

} // namespace
