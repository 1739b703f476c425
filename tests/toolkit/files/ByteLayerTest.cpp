// The byte layer the readers, writers and the stored shape share: numbers
// loaded and stored in an explicit byte order at any address, fields read
// one after the other from bytes in memory, and rows padded to 4 bytes.
#include "ByteInput.h"
#include "ByteOrder.h"
#include "ByteSink.h"
#include "Rows.h"
#include "Thrown.h"

#include <QString>
#include <array>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

// Checks the byte layer from the bottom up: single numbers, fields read through a cursor, padded
// row sizes, a buffered input compared with the plain one it wraps, and finally cursors that read
// from an input or write to a sink. Inputs and sinks are held in memory, so the expected bytes and
// positions can be worked out by hand. The cursor tests are sequences in which each call starts
// from the position the last one left, so their steps cannot be reordered.
TEST(ByteOrder, LoadsTakeTheirBytesInTheirOrderAtAnyAddress) {
    const std::uint8_t bytes[] = {0x01, 0x02, 0x03, 0x04, 0xFE, 0x80};
    EXPECT_EQ(loadLittle16(bytes), 0x0201);
    EXPECT_EQ(loadLittle32(bytes), 0x04030201u);
    EXPECT_EQ(loadBig16(bytes), 0x0102);
    EXPECT_EQ(loadBig32(bytes), 0x01020304u);
    // Off the natural alignment, with the top bits set.
    EXPECT_EQ(loadLittle16(bytes + 3), 0xFE04);
    // The four bytes from offset 1 are 02 03 04 FE, and the last is the highest in little-endian
    // order. With its top bit set, a load that extended the sign of a byte would show up here.
    EXPECT_EQ(loadLittle32(bytes + 1), 0xFE040302u);
    EXPECT_EQ(loadLittle32(bytes + 2), 0x80FE0403u);
    EXPECT_EQ(loadBig16(bytes + 4), 0xFE80);
    EXPECT_EQ(loadBig32(bytes + 2), 0x0304FE80u);
}

TEST(ByteOrder, StoresWriteTheirBytesOnlyAndLoadBackTheSame) {
    std::array<std::uint8_t, 8> bytes;
    // The filler shows any byte written outside the number, before it or after it.
    bytes.fill(0xAA);
    storeLittle32(bytes.data() + 1, 0xDEADBEEFu);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xAA, 0xEF, 0xBE, 0xAD, 0xDE, 0xAA, 0xAA, 0xAA}));
    EXPECT_EQ(loadLittle32(bytes.data() + 1), 0xDEADBEEFu);
    storeLittle16(bytes.data() + 5, 0x8001);
    EXPECT_EQ(bytes, (std::array<std::uint8_t, 8>{0xAA, 0xEF, 0xBE, 0xAD, 0xDE, 0x01, 0x80, 0xAA}));
    EXPECT_EQ(loadLittle16(bytes.data() + 5), 0x8001);
}

TEST(InputCursor, ReadsLittleEndianFieldsInTurnAndNothingPastTheEnd) {
    const std::uint8_t bytes[] = {0x34, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0x78, 0x56, 0x34, 0x12, 0x01};
    MemoryInput input(bytes, sizeof bytes);
    InputCursor in(input);
    EXPECT_EQ(in.u16(), 0x1234);
    EXPECT_EQ(in.i32(), -1);
    EXPECT_EQ(in.u32(), 0x12345678u);
    EXPECT_EQ(in.position(), 10u);
    EXPECT_EQ(in.remaining(), 1u);
    // A skip that does not fit returns false and moves nothing, whereas a read that does not fit
    // throws.
    EXPECT_FALSE(in.skip(2));
    EXPECT_EQ(in.position(), 10u);
    // Past the end.
    EXPECT_EQ(thrownMessage([&] { in.u16(); }), QStringLiteral("Stream read error"));
    // The one byte left can still be skipped, so the failed u16() did not use it up.
    EXPECT_TRUE(in.skip(1));
    EXPECT_EQ(in.remaining(), 0u);
}

struct PaddedRow {
    std::uint64_t width;
    std::uint64_t bitsPerPixel;
    std::uint64_t bytes;
};

// The bits of a row are rounded up to a multiple of 32. For example, 33 pixels of 1 bit need two
// groups, 8 bytes, and 321 pixels of 24 bits take 963 bytes, padded to 964.
TEST(PaddedRowBytes, RoundsEveryRowUpToWholeGroupsOfFourBytes) {
    const PaddedRow rows[] = {
        {0, 24, 0},
        {1, 1, 4},
        {32, 1, 4},
        {33, 1, 8},
        {7, 4, 4},
        {9, 4, 8},
        {7, 8, 8},
        {1, 24, 4},
        {3, 24, 12},
        {4, 24, 12},
        {5, 24, 16},
        {321, 24, 964},
        {3, 16, 8},
        {3, 32, 12},
        // Far past 32 bits of bytes, without overflow.
        {std::uint64_t(1) << 32, 24, std::uint64_t(3) << 32},
    };
    for (const PaddedRow& r : rows)
        EXPECT_EQ(paddedRowBytes(r.width, r.bitsPerPixel), r.bytes)
            << r.width << " pixels of " << r.bitsPerPixel << " bits";
}

TEST(BufferedInput, ReadsTheSameBytesAsItsInputAnywhere) {
    std::vector<std::uint8_t> bytes(200'000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = std::uint8_t(i * 7 + i / 251);
    MemoryInput plain(bytes.data(), bytes.size());
    BufferedInput buffered(plain);
    EXPECT_EQ(buffered.size(), bytes.size());
    struct Read {
        std::uint64_t offset;
        // The reads depend on their order, since what is buffered comes from earlier ones: they
        // jump forward and back, run across offset 65536, ask for 70000 bytes at once, and start
        // or end past the last byte.
        std::size_t n;
    } reads[] = {{0, 1},       {1, 100},     {65535, 2},     {10, 70'000}, {199'990, 20},
                 {250'000, 4}, {199'999, 1}, {100'000, 300}, {99'000, 1},  {200'000, 1}};
    for (const Read& r : reads) {
        std::vector<std::uint8_t> want(r.n), got(r.n);
        const std::size_t wantCount = plain.readAt(r.offset, want.data(), r.n);
        EXPECT_EQ(buffered.readAt(r.offset, got.data(), r.n), wantCount) << r.offset;
        // Only the bytes the plain input delivered are compared, as a read near the end may give
        // fewer than n.
        got.resize(wantCount);
        want.resize(wantCount);
        EXPECT_EQ(got, want) << r.offset << " " << r.n;
    }
}

TEST(ByteCursor, ReadsFromItsPlaceAndMovesPastWhatItGot) {
    const std::uint8_t bytes[] = {1, 2, 3, 4, 5};
    MemoryInput input(bytes, sizeof bytes);
    ByteCursor at(input);
    std::uint8_t got[4] = {};
    EXPECT_EQ(at.readSome(got, 2), 2u);
    EXPECT_EQ(got[1], 2);
    at.advance(1);
    EXPECT_EQ(at.readSome(got, 4), 2u);
    EXPECT_EQ(got[0], 4);
    EXPECT_EQ(at.position(), 5u);
    EXPECT_EQ(at.readSome(got, 1), 0u);
    // Seeking past the end is allowed: reads then get 0 bytes, and remaining() is 0 instead of
    // wrapping around below zero.
    at.seek(9);
    EXPECT_EQ(at.readSome(got, 1), 0u);
    EXPECT_EQ(at.remaining(), 0u);
    at.seek(1);
    EXPECT_EQ(at.remaining(), 4u);
    // From position 1 this sum would overflow to 0; the cursor stops at the largest value instead.
    at.advance(~std::uint64_t(0));
    EXPECT_EQ(at.position(), ~std::uint64_t(0));
}

// Says which of a sink's two ways each write came by.
class WriteLog : public MemorySink {
public:
    std::vector<std::string> calls;
    // Each override notes the call and then passes it on, so the bytes are stored as in a plain
    // MemorySink.
    void write(const void* data, std::size_t size) override {
        calls.push_back("write " + std::to_string(size));
        MemorySink::write(data, size);
    }
    void writeAt(std::uint64_t offset, const void* data, std::size_t size) override {
        calls.push_back("at " + std::to_string(offset) + " " + std::to_string(size));
        MemorySink::writeAt(offset, data, size);
    }
};

TEST(SinkCursor, WritesInOrderAsAPipeTakesThemAndElsewhereAtTheirPlace) {
    WriteLog log;
    SinkCursor out(log);
    out.write("abc", 3);
    out.write("de", 2);
    out.seek(1);
    out.write("X", 1);
    // Offset 5 is the end of the sink at this point, so this arrives as a plain write, and the
    // cursor stays at 2.
    out.writeAt(5, "f", 1);
    EXPECT_EQ(out.position(), 2u);
    out.seek(out.size());
    out.write("g", 1);
    // The sink holds 7 bytes here, so writing at 9 leaves a gap at 7 and 8, which reads as zeros.
    out.seek(9);
    out.write("h", 1);
    EXPECT_EQ(out.size(), 10u);
    EXPECT_EQ(log.calls, (std::vector<std::string>{"write 3", "write 2", "at 1 1", "write 1",
                                                   "write 1", "at 9 1"}));
    // The length is given because the zeros in the gap would otherwise end the text early.
    EXPECT_EQ(log.bytes(), QByteArray("aXcdefg\0\0h", 10));
}

} // namespace
