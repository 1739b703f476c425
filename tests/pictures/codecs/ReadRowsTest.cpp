// The readers as sources of rows: a file's rows reach the sink top first, a
// band at a time, while the file is still being read, so that a picture can
// go on to the pass and a writer without being held whole.
#include "BmpReader.h"
#include "ByteInput.h"
#include "ByteSink.h"
#include "JpegReader.h"
#include "Memory.h"
#include "PictureFiles.h"
#include "ReadTestSupport.h"
#include "Rows.h"
#include "TestPictures.h"
#include "Thrown.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <new>
#include <random>
#include <vector>

namespace {

// Notes the rows and how much of the input had been read when each came.
class RowLog : public RowSink {
public:
    explicit RowLog(const CountingInput& input) : input_(input) {}
    void start(const RowFormat& format) override { format_ = format; }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        EXPECT_EQ(y, int(rows_.size())) << "rows out of order";
        for (int i = 0; i < count; ++i) {
            rows_.emplace_back(rows[i], rows[i] + format_.rowBytes());
            readWhenGiven_.push_back(input_.bytesRead);
        }
        EXPECT_LE(count, RowsPerBand);
    }
    void finish() override { finished_ = true; }

    RowFormat format_;
    std::vector<std::vector<std::uint8_t>> rows_;
    std::vector<std::uint64_t> readWhenGiven_;
    bool finished_ = false;

private:
    const CountingInput& input_;
};

TEST(ReadRows, BottomUpBitmapComesTopFirstABandAtATime) {
    const int width = 50, height = 200;
    std::vector<QByteArray> topFirst;
    std::vector<std::vector<ColorValue>> colors(height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            colors[std::size_t(y)].push_back(colorValue(x * 5, y, (x + y) % 256));
        topFirst.push_back(bmpRow24(colors[std::size_t(y)]));
    }
    BmpFields fields;
    fields.width = width;
    fields.height = height;
    fields.pixels = bmpRows(topFirst);
    const QByteArray file = bmpFile(fields);

    CountingInput input(file);
    RowLog log(input);
    readBmp(input, log);
    ASSERT_TRUE(log.finished_);
    EXPECT_EQ(log.format_.layout, RowLayout::Rgb24);
    EXPECT_EQ(log.format_.bitsPerPixel, 24);
    ASSERT_EQ(int(log.rows_.size()), height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint8_t* p = log.rows_[std::size_t(y)].data() + 3 * x;
            ASSERT_EQ(colorValue(p[0], p[1], p[2]), colors[std::size_t(y)][std::size_t(x)])
                << x << ", " << y;
        }
    }
    // The top rows lie at the end of the file; they come when little more
    // than their band has been read.
    const std::uint64_t rowBytes = (width * 3 + 3) / 4 * 4;
    EXPECT_LE(log.readWhenGiven_.front(), 64 + rowBytes * RowsPerBand);
    EXPECT_LT(log.readWhenGiven_.front(), std::uint64_t(file.size()) / 2);
}

// Keeps the rows, whole or assembled from spans where it takes them.
class RowsOrSpans : public RowSink {
public:
    explicit RowsOrSpans(bool spans) : spans_(spans) {}
    void start(const RowFormat& format) override {
        format_ = format;
        rows_.assign(std::size_t(format.height), std::vector<std::uint8_t>(format.rowBytes()));
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        for (int i = 0; i < count; ++i)
            std::copy_n(rows[i], format_.rowBytes(), rows_.at(std::size_t(y + i)).begin());
        wholeRows += count;
    }
    void finish() override {}
    bool takesSpans(const RowFormat&) const override { return spans_; }
    void putSpan(const RowSpan& span) override {
        EXPECT_EQ(span.x, next_) << "a gap or an overlap";
        EXPECT_EQ(span.pixelBytes, format_.bytesPerPixel());
        EXPECT_LE(span.count, RowSpanPixels);
        std::copy_n(span.pixels, span.pixelBytes * std::size_t(span.count),
                    rows_.at(std::size_t(span.y)).begin() +
                        std::ptrdiff_t(span.pixelBytes * std::size_t(span.x)));
        next_ = span.endsRow() ? 0 : span.x + span.count;
        ++spans;
    }

    RowFormat format_;
    std::vector<std::vector<std::uint8_t>> rows_;
    int wholeRows = 0;
    int spans = 0;

private:
    const bool spans_;
    int next_ = 0;
};

TEST(ReadRows, AWideBitmapRowComesInSpansAsItWouldWhole) {
    const int width = 2 * RowSpanPixels + 9, height = 2;
    for (const int bits : {1, 4, 8, 16, 24, 32}) {
        std::vector<QByteArray> topFirst;
        for (int y = 0; y < height; ++y) {
            std::vector<int> indices;
            std::vector<std::uint16_t> values16;
            std::vector<std::uint32_t> values32;
            std::vector<ColorValue> colours;
            for (int x = 0; x < width; ++x) {
                const std::uint32_t v = test_pictures::hashAt(x, y, 5);
                indices.push_back(int(v % (1u << std::min(bits, 8))));
                values16.push_back(std::uint16_t(v));
                values32.push_back(v);
                colours.push_back(
                    colorValue(int(v & 0xFF), int(v >> 8 & 0xFF), int(v >> 16 & 0xFF)));
            }
            topFirst.push_back(bits <= 8    ? bmpRowIndices(bits, indices)
                               : bits == 16 ? bmpRow16(values16)
                               : bits == 24 ? bmpRow24(colours)
                                            : bmpRow32(values32));
        }
        for (const bool topDown : {false, true}) {
            BmpFields fields;
            fields.width = width;
            fields.height = topDown ? -height : height;
            fields.bitsPerPixel = std::uint16_t(bits);
            for (int i = 0; bits <= 8 && i < 1 << bits; ++i)
                fields.palette.push_back(colorValue(i, 255 - i, i / 2));
            fields.pixels = bmpRows(topFirst, topDown);
            const QByteArray file = bmpFile(fields);
            // Whole, and ending within the rows: the rest reads as zeros.
            for (const QByteArray& bytes :
                 {file, file.left(file.size() - topFirst[0].size() / 3)}) {
                SCOPED_TRACE(::testing::Message() << bits << " bits, top down " << topDown << ", "
                                                  << bytes.size() << " bytes");
                RowsOrSpans whole(false), spans(true);
                for (RowsOrSpans* sink : {&whole, &spans}) {
                    MemoryInput input(bytes.constData(), std::size_t(bytes.size()));
                    readBmp(input, *sink);
                }
                EXPECT_EQ(whole.spans, 0);
                EXPECT_EQ(spans.wholeRows, 0);
                EXPECT_EQ(spans.spans, 3 * height);
                EXPECT_TRUE(spans.rows_ == whole.rows_);
            }
        }
    }
}

TEST(ReadRows, IndexedBitmapKeepsItsIndicesAndPalette) {
    BmpFields fields;
    fields.width = 3;
    fields.height = 1;
    fields.bitsPerPixel = 4;
    fields.palette = {colorValue(10, 20, 30), colorValue(40, 50, 60)};
    fields.colorsUsed = 2;
    fields.pixels = bmpRows({bmpRowIndices(4, {1, 0, 15})});
    const QByteArray file = bmpFile(fields);
    CountingInput input(file);
    RowLog log(input);
    readBmp(input, log);
    EXPECT_EQ(log.format_.layout, RowLayout::Indexed8);
    EXPECT_EQ(log.format_.bitsPerPixel, 4);
    ASSERT_EQ(log.format_.palette.size(), 16u);
    EXPECT_EQ(log.format_.palette[1], (PaletteColor{40, 50, 60}));
    EXPECT_EQ(log.format_.palette[15], (PaletteColor{0, 0, 0}));
    ASSERT_EQ(log.rows_.size(), 1u);
    EXPECT_EQ(log.rows_[0], (std::vector<std::uint8_t>{1, 0, 15}));
}

TEST(ReadRows, JpegRowsComeWhileTheFileIsStillBeingRead) {
    // Noise compresses badly: a file of several read steps.
    const int width = 800, height = 800;
    std::mt19937 random(7);
    std::vector<JSAMPLE> samples(std::size_t(width) * height * 3);
    for (JSAMPLE& s : samples)
        s = JSAMPLE(random());
    const QByteArray file = encodeJpeg(width, height, samples, JpegEncoding{});
    ASSERT_GT(file.size(), 4 * 64 * 1024);

    CountingInput input(file);
    RowLog log(input);
    readJpeg(input, log);
    ASSERT_TRUE(log.finished_);
    ASSERT_EQ(int(log.rows_.size()), height);
    EXPECT_LT(log.readWhenGiven_.front(), std::uint64_t(file.size()) / 2);
}

// A sink that keeps nothing still gets every row a header claims, so the
// claim a file does not back is refused whatever the sink: here 13 x 33.6
// million pixels (over a gigabyte as a picture) from 164 bytes.
TEST(ReadRows, UnbackedClaimIsRefusedEvenForASinkThatKeepsNothing) {
    BmpFields fields;
    fields.width = 13;
    fields.height = -33'619'961;
    fields.pixels = QByteArray(26, '\x0f');
    const QByteArray file = bmpFile(fields);
    CountingInput input(file);
    RowLog log(input);
    EXPECT_EQ(thrownMessage([&] { readBmp(input, log); }), QStringLiteral("Out of memory"));
    EXPECT_TRUE(log.rows_.empty());
}

// What a sink may take as the rows call for it (the rows the edge pass
// holds back) comes out of the cap on a claim the file does not back: the
// sinks learn the room the claim leaves. A file that backs its claim leaves
// no cap.
TEST(ReadRows, AnUnbackedClaimLeavesTheSinksTheRoomUnderTheCap) {
    BmpFields fields;
    fields.width = 1000;
    fields.height = 1000;
    const std::uint64_t picture = 3000 * 1000;
    fields.pixels = QByteArray(qsizetype(picture), '\x40');
    const QByteArray whole = bmpFile(fields);
    const QByteArray tenth = whole.left(whole.size() - qsizetype(picture) * 9 / 10);
    const struct {
        const char* name;
        QByteArray file;
        std::uint64_t room;
    } cases[] = {
        {"bitmap, whole", whole, NoMemoryCap},
        {"bitmap, a tenth of its pixels", tenth, UnbackedClaimBytes - picture},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CountingInput input(c.file);
        RowLog log(input);
        readBmp(input, log);
        EXPECT_EQ(log.format_.roomToGrow, c.room);
    }

    // A JPEG header claiming more pixels than its bytes can describe.
    const QByteArray small = encodeJpeg(16, 16, smoothSamples(16, 16, 3), JpegEncoding{});
    const QByteArray jpegs[] = {small, withFrameSize(small, 4000, 3000)};
    const bool backed[] = {true, false};
    ASSERT_GT(std::uint64_t(4000 * 3000), std::uint64_t(small.size()) * jpegPixelsPerFileByte);
    for (int i = 0; i < 2; ++i) {
        CountingInput input(jpegs[i]);
        RowLog log(input);
        readJpeg(input, log);
        if (backed[i])
            EXPECT_EQ(log.format_.roomToGrow, NoMemoryCap);
        else
            EXPECT_LT(log.format_.roomToGrow, UnbackedClaimBytes);
    }
}

// Memory a sink cannot have while a reader of any format feeds it ends the
// read with the readers' own "Out of memory", through the table of formats
// and the open's read alike.
TEST(ReadRows, ASinkOutOfMemoryEndsEveryReadWithOutOfMemory) {
    struct NoMemorySink : RowSink {
        void start(const RowFormat&) override { throw std::bad_alloc(); }
        void putRows(int, int, const std::uint8_t* const*) override {}
        void finish() override {}
    } sink;
    const Picture picture = test_pictures::photoLike(9, 7);
    for (const FileFormat& format : fileFormats()) {
        MemorySink bytes;
        const std::unique_ptr<RowSink> writer = makeWriter(format.id, bytes);
        writer->start(RowFormat{picture.width(), picture.height(), 24, RowLayout::Rgb24, {}});
        for (int y = 0; y < picture.height(); ++y) {
            const std::uint8_t* row = picture.constRow(y);
            writer->putRows(y, 1, &row);
        }
        writer->finish();
        MemoryInput input(bytes.bytes().constData(), std::size_t(bytes.bytes().size()));
        EXPECT_EQ(thrownMessage([&] { format.read(input, sink); }), "Out of memory")
            << format.title;
        if (format.id == FormatId::Bmp || format.id == FormatId::Jpeg) {
            const PictureFileKind kind =
                format.id == FormatId::Bmp ? PictureFileKind::Bitmap : PictureFileKind::Jpeg;
            EXPECT_EQ(thrownMessage([&] { readPictureRows(input, kind, sink, OpenSettings{}); }),
                      "Out of memory")
                << format.title;
        }
    }
}

} // namespace
