// The bitmap reader over a corpus of files built field by field: every
// header form, depth, mask set and run-length escape, and the damaged and
// hostile files, each row with the message it must give.
#include "BmpReader.h"

#include "CaseNames.h"
#include "Error.h"
#include "FileBytes.h"
#include "Memory.h"
#include "Picture.h"
#include "PictureBytes.h"
#include "ReadTestSupport.h"
#include "Thrown.h"

#include <QImage>
#include <cctype>
#include <gtest/gtest.h>
#include <random>

namespace {

const QString NotValid = QStringLiteral("Bitmap image is not valid");
const QString ReadError = QStringLiteral("Stream read error");
const QString OutOfMemory = QStringLiteral("Out of memory");

// The four colours have three different channel values each, so swapped channels show. Black
// stands apart for pixels that the file skips, lacks or gives an index past the palette.
constexpr ColorValue A = colorValue(200, 10, 20);
constexpr ColorValue B = colorValue(5, 150, 250);
constexpr ColorValue C = colorValue(17, 34, 51);
constexpr ColorValue D = colorValue(90, 80, 70);
constexpr ColorValue K = colorValue(0, 0, 0);

// The rows of the good files are filled by position, name first, so the order of these fields must
// match the list in add().
struct BmpCase : NamedCase<BmpCase, std::string> {
    QByteArray bytes;
    QString message; // empty: the file reads
    int bits = 0;    // the picture's declared bits per pixel
    int width = 0;
    PixelGrid pixels; // top row first
    int paletteSize = 0;
};

// 4 x 2 run-length pictures use this palette; entry 0 is not black, so
// pixels the stream skips (black) differ from index 0.
const std::vector<ColorValue> RlePalette = {D, A, B, C};

// The count of 4 matches RlePalette, so an index of 4 or more in a stream lies past the palette.
BmpFields rle8(int width, int height, const QByteArray& stream) {
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = 8;
    f.compression = 1;
    f.colorsUsed = 4;
    f.palette = RlePalette;
    f.pixels = stream;
    return f;
}

BmpFields rle4(int width, int height, const QByteArray& stream) {
    BmpFields f = rle8(width, height, stream);
    f.bitsPerPixel = 4;
    f.compression = 2;
    return f;
}

// The colour count is taken from the stored palette, as the parameter has been moved from by then.
// Without a palette it is 0.
BmpFields plain(int width, int height, int bits, const QByteArray& pixels,
                std::vector<ColorValue> palette = {}) {
    BmpFields f;
    f.width = width;
    f.height = height;
    f.bitsPerPixel = std::uint16_t(bits);
    f.palette = std::move(palette);
    f.colorsUsed = std::uint32_t(f.palette.size());
    f.pixels = pixels;
    return f;
}

// The fields come by value, so a base that several rows share is not changed.
BmpFields with(BmpFields f, const std::function<void(BmpFields&)>& change) {
    change(f);
    return f;
}

// fromHex skips characters that are not hex digits. The split literals in the tables join into one
// string, each piece usually one row or one run-length code.
QByteArray hex(const char* text) {
    return QByteArray::fromHex(text);
}

std::vector<BmpCase> goodFiles() {
    std::vector<BmpCase> cases;
    // Each row gives the width and the expected pixels with the top row first; the height follows
    // from the number of pixels. The empty message marks a file that must read.
    auto add = [&](std::string name, const BmpFields& f, int bits, int width, PixelGrid pixels,
                   int paletteSize = 0) {
        cases.push_back(
            {std::move(name), bmpFile(f), {}, bits, width, std::move(pixels), paletteSize});
    };

    // Hand-written pixel bytes anchor the layout: B, G, R, rows bottom first,
    // each padded to 4 bytes.
    add("info-24bit-bottom-up",
        plain(2, 2, 24,
              hex("0302010605040000"
                  "0908070C0B0A0000")),
        24, 2,
        {colorValue(7, 8, 9), colorValue(10, 11, 12), colorValue(1, 2, 3), colorValue(4, 5, 6)});
    // The first four bytes are the bottom row: 00 40 sets only the tenth pixel, hence nine A and a
    // B. The top row B1 80 is 10110001 10, with the highest bit leftmost.
    add("info-1bit-bits-high-first",
        plain(10, 2, 1,
              hex("00400000"
                  "B1800000"),
              {A, B}),
        1, 10, {B, A, B, B, A, A, A, B, B, A, A, A, A, A, A, A, A, A, A, B}, 2);
    // A negative height means that the rows are stored top first, so the file's row order and the
    // sign have to change together.
    add("info-24bit-top-down",
        with(plain(2, 2, 24, bmpRows({bmpRow24({A, B}), bmpRow24({C, D})}, true)),
             [](BmpFields& f) { f.height = -2; }),
        24, 2, {A, B, C, D});
    add("core-24bit",
        with(plain(3, 2, 24, bmpRows({bmpRow24({A, B, C}), bmpRow24({D, A, B})})),
             [](BmpFields& f) { f.headerSize = 12; }),
        24, 3, {A, B, C, D, A, B});
    // After the 12-byte header a palette entry takes three bytes instead of four.
    add("core-1bit-triple-palette",
        with(plain(3, 1, 1, bmpRowIndices(1, {1, 0, 1}), {C, D}),
             [](BmpFields& f) { f.headerSize = 12; }),
        1, 3, {D, C, D}, 2);
    // The 12-byte header has no colour count, so the table has all 256 entries. Indices 255 and 1
    // would show a table read too short or with the wrong entry size.
    add("core-8bit-full-palette",
        with(plain(2, 1, 8, bmpRowIndices(8, {255, 1}),
                   [] {
                       std::vector<ColorValue> p(256, C);
                       p[1] = A;
                       p[255] = B;
                       return p;
                   }()),
             [](BmpFields& f) { f.headerSize = 12; }),
        8, 2, {B, A}, 256);
    // Four colours are given, yet the picture's palette has the full 16 entries for its depth.
    add("info-4bit",
        plain(3, 2, 4, bmpRows({bmpRowIndices(4, {1, 2, 3}), bmpRowIndices(4, {3, 0, 1})}),
              {K, A, B, C}),
        4, 3, {A, B, C, C, K, A}, 16);
    add("info-4bit-short-palette-index-past-it-black",
        plain(3, 1, 4, bmpRowIndices(4, {1, 2, 15}), {A, B, C}), 4, 3, {B, C, K}, 16);
    add("info-8bit", plain(3, 1, 8, bmpRowIndices(8, {2, 0, 1}), {A, B, C}), 8, 3, {C, A, B}, 256);
    add("info-8bit-short-palette-index-past-it-black",
        plain(2, 1, 8, bmpRowIndices(8, {1, 200}), {A, B}), 8, 2, {B, K}, 256);
    // plain() has set the count to 256; it goes back to 0 here. Index 255 must still find D, where
    // a reader that took 0 as no colours would give black.
    add("info-8bit-colors-used-0-means-full-table",
        with(plain(2, 1, 8, bmpRowIndices(8, {255, 0}), std::vector<ColorValue>(256, A)),
             [](BmpFields& f) {
                 f.palette[255] = D;
                 f.colorsUsed = 0;
             }),
        8, 2, {D, A}, 256);
    // One bit can reach only two colours, so the palette is cut to two although the header counts
    // four.
    add("info-1bit-colors-used-past-table",
        with(plain(2, 1, 1, bmpRowIndices(1, {0, 1}), {A, B, C, D}),
             [](BmpFields& f) { f.colorsUsed = 4; }),
        1, 2, {A, B}, 2);
    // The table ends where the pixels start: colours past it are black,
    // whatever the header's depth or count allows.
    add("core-4bit-table-ends-at-pixel-offset",
        with(plain(3, 1, 4, bmpRowIndices(4, {1, 0, 5}), {A, B}),
             [](BmpFields& f) { f.headerSize = 12; }),
        4, 3, {B, A, K}, 16);
    // A count of 300 is more than 8 bits can index and more than the three colours present. Index
    // 7 falls past the table and is black.
    add("info-8bit-count-past-depth-table-ends-at-pixel-offset",
        with(plain(3, 1, 8, bmpRowIndices(8, {2, 0, 7}), {A, B, C}),
             [](BmpFields& f) { f.colorsUsed = 300; }),
        8, 3, {C, A, K}, 256);
    add("info-8bit-top-down",
        with(plain(1, 2, 8, bmpRows({bmpRowIndices(8, {1}), bmpRowIndices(8, {0})}, true), {A, B}),
             [](BmpFields& f) { f.height = -2; }),
        8, 1, {B, A}, 256);

    // 16 bits: 5 bits abcde widen to abcdeabc.
    add("info-16bit-555-without-masks", plain(2, 1, 16, bmpRow16({0x7C0A, 0x03E0})), 16, 2,
        {colorValue(255, 0, 82), colorValue(0, 255, 0)});
    // 0x0C3F splits into red 1, green 33 and blue 31. Red 00001 widens to 00001000 = 8, green
    // 100001 to 10000110 = 134, and blue is full at 255.
    add("info-16bit-565-masks-after-header",
        with(plain(1, 1, 16, bmpRow16({0x0C3F})),
             [](BmpFields& f) {
                 f.compression = 3;
                 f.masks = {0xF800, 0x07E0, 0x001F};
             }),
        16, 1, {colorValue(8, 134, 255)});
    // The longer header holds the masks itself. The same pixel as above must give the same colour,
    // so reading masks a second time after the header would show.
    add("v4-16bit-565-masks-in-header",
        with(plain(1, 1, 16, bmpRow16({0x0C3F})),
             [](BmpFields& f) {
                 f.headerSize = 108;
                 f.compression = 3;
                 f.masks = {0xF800, 0x07E0, 0x001F, 0};
             }),
        16, 1, {colorValue(8, 134, 255)});
    add("v2-52-byte-header-masks-in-header",
        with(plain(1, 1, 16, bmpRow16({0x0C3F})),
             [](BmpFields& f) {
                 f.headerSize = 52;
                 f.compression = 3;
                 f.masks = {0xF800, 0x07E0, 0x001F};
             }),
        16, 1, {colorValue(8, 134, 255)});
    // A channel without a mask reads as 0 even though all the pixel's bits are set.
    add("info-16bit-red-mask-empty",
        with(plain(1, 1, 16, bmpRow16({0xFFFF})),
             [](BmpFields& f) {
                 f.compression = 3;
                 f.masks = {0, 0x03E0, 0x001F};
             }),
        16, 1, {colorValue(0, 255, 255)});
    // The red mask has bits 0 and 2, so its largest value is 5. The masked value is scaled by 255
    // / 5: 5 gives 255, 4 gives 204 and 1 gives 51.
    add("info-16bit-mask-with-gaps-scaled",
        with(plain(4, 1, 16, bmpRow16({0x0005, 0x0004, 0x0001, 0x0000})),
             [](BmpFields& f) {
                 f.compression = 3;
                 f.masks = {0x0005, 0x03E0, 0x7C00};
             }),
        16, 4, {colorValue(255, 0, 0), colorValue(204, 0, 0), colorValue(51, 0, 0), K});
    add("info-32bit-fourth-byte-ignored", plain(2, 1, 32, bmpRow32({0x7F102030, 0x00A0B0C0})), 32,
        2, {colorValue(0x10, 0x20, 0x30), colorValue(0xA0, 0xB0, 0xC0)});
    // Red sits in the low byte here, the reverse of the usual order, so the masks must be obeyed.
    // The fourth mask's 0x80 leaves the colour alone.
    add("v5-32bit-rgba-masks",
        with(plain(1, 1, 32, bmpRow32({0x80302010})),
             [](BmpFields& f) {
                 f.headerSize = 124;
                 f.compression = 3;
                 f.masks = {0x000000FF, 0x0000FF00, 0x00FF0000, 0xFF000000};
             }),
        32, 1, {colorValue(0x10, 0x20, 0x30)});
    // Ten bits come down to eight: 1023 to 255, 512 to 128 and 4 to 1, the same as dropping the
    // two lowest bits.
    add("info-32bit-10-10-10-masks",
        with(plain(1, 1, 32, bmpRow32({(1023u << 20) | (512u << 10) | 4u})),
             [](BmpFields& f) {
                 f.compression = 3;
                 f.masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
             }),
        32, 1, {colorValue(255, 128, 1)});
    // These masks would swap red and blue, but the compression field does not call for masks, so
    // the colours must stay in their usual order.
    add("v5-24bit-masks-ignored-without-bitfields",
        with(plain(1, 1, 24, bmpRow24({A})),
             [](BmpFields& f) {
                 f.headerSize = 124;
                 f.masks = {0xFF, 0xFF00, 0xFF0000, 0};
             }),
        24, 1, {A});

    {
        // Rows long enough for the reader's wide steps, with a tail after them.
        for (const int width : {5, 6, 7, 11, 37}) {
            // The widths give row ends of different kinds: 5 pixels are 15 bytes with 1 of
            // padding, 6 are 18 with 2, and 7 are 21 with 3.
            std::vector<QByteArray> rows;
            PixelGrid grid;
            for (int y = 0; y < 3; ++y) {
                std::vector<ColorValue> row;
                // Colours change with column and row, so a pixel moved sideways or a row out of
                // place is noticed.
                for (int x = 0; x < width; ++x)
                    row.push_back(colorValue(x * 7 + y, 255 - x * 5, x * 3 + y * 80));
                rows.push_back(bmpRow24(row));
                grid.insert(grid.end(), row.begin(), row.end());
            }
            add("info-24bit-" + std::to_string(width) + "-wide", plain(width, 3, 24, bmpRows(rows)),
                24, width, grid);
        }
    }

    // Where the pixels start.
    add("pixel-offset-past-a-gap",
        with(plain(1, 1, 24, bmpRow24({B})), [](BmpFields& f) { f.gap = QByteArray(6, 'x'); }), 24,
        1, {B});
    add("pixel-offset-zero-means-right-after-palette",
        with(plain(2, 1, 8, bmpRowIndices(8, {1, 0}), {A, B}),
             [](BmpFields& f) { f.pixelOffset = 0; }),
        8, 2, {B, A}, 256);
    // The file does hold indices 1 and 1, but the offset points past its end. Both pixels are
    // therefore index 0, which is C.
    add("pixel-offset-past-end-reads-zeros",
        with(plain(2, 1, 8, bmpRowIndices(8, {1, 1}), {C, B}),
             [](BmpFields& f) { f.pixelOffset = 100000; }),
        8, 2, {C, C}, 256);

    // A short pixel array: missing bytes read as zeros (index 0 or black).
    {
        // A row is 6 bytes padded to 8, so the cut below leaves one full row and half of the next.
        BmpFields f =
            plain(2, 3, 24, bmpRows({bmpRow24({A, B}), bmpRow24({C, D}), bmpRow24({B, A})}));
        f.pixels = f.pixels.left(8 + 4); // bottom row, then C and the blue byte of D
        add("24bit-pixel-array-cut-mid-row", f, 24, 2,
            {K, K, C, colorValue(0, 0, blueOf(D)), B, A});
    }
    {
        // Entry 0 is D and not black, which tells a missing index read as 0 from a missing pixel
        // painted black. The 4 bytes left are the bottom row.
        BmpFields f =
            plain(2, 2, 8, bmpRows({bmpRowIndices(8, {1, 1}), bmpRowIndices(8, {1, 0})}), {D, A});
        f.pixels = f.pixels.left(4);
        add("8bit-missing-rows-are-index-0", f, 8, 2, {D, D, A, D}, 256);
    }
    // The header claims 180000 bytes of pixels and the file has none. A claim this small is
    // granted all the same, and the picture comes out black.
    add("24bit-no-pixels-under-the-cap", plain(300, 200, 24, {}), 24, 300, PixelGrid(300 * 200, K));

    // Run-length files: 24 bits, skipped pixels black.
    add("rle8-runs-absolute-end-of-line-end-of-bitmap",
        rle8(6, 2,
             hex("0201"
                 "000402030203"
                 "0000"
                 "0603"
                 "0000"
                 "0001")),
        24, 6, {C, C, C, C, C, C, A, A, B, C, B, C});
    // 00 03 announces three single indices. Their odd number of bytes is followed by one filler
    // byte; if it were not skipped, the next code, one pixel of index 0, would be misread.
    add("rle8-absolute-odd-count-padded",
        rle8(4, 1,
             hex("0003010203"
                 "00"
                 "0100"
                 "0001")),
        24, 4, {A, B, C, D});
    // After one A at the bottom left the position is column 1. The move of 2 right and 1 up leads
    // to column 3 of the middle row, where B lands.
    add("rle8-delta-skips-black",
        rle8(4, 3,
             hex("0101"
                 "00020201"
                 "0102"
                 "0001")),
        24, 4, {K, K, K, K, K, K, K, B, A, K, K, K});
    add("rle8-no-end-of-bitmap", rle8(2, 2, hex("0201")), 24, 2, {K, K, A, A});
    // The run of ten fills three pixels and the rest is dropped. Spilling into the row above would
    // upset the B run that follows.
    add("rle8-run-past-row-end-clipped",
        rle8(3, 2,
             hex("0A01"
                 "0000"
                 "0302"
                 "0001")),
        24, 3, {B, B, B, A, A, A});
    // The move leaves the picture altogether, so the run after it must write nothing.
    add("rle8-delta-past-end",
        rle8(2, 2,
             hex("0101"
                 "0002FFFF"
                 "0202"
                 "0001")),
        24, 2, {K, K, A, K});
    // The move of 200 to the right puts the first run outside the row. The end-of-line code
    // returns to column 0 one row up, and the B run is visible again.
    add("rle8-delta-right-past-row",
        rle8(2, 2,
             hex("0002C800"
                 "0201"
                 "0000"
                 "0202")),
        24, 2, {B, B, K, K});
    // Five indices are announced and two are there: those two are drawn and the rest stays black.
    add("rle8-absolute-cut-short",
        rle8(4, 1,
             hex("0005"
                 "0102")),
        24, 4, {A, B, K, K});
    // All four announced bytes are consumed though only two fit, or the third and fourth would be
    // taken as a code.
    add("rle8-absolute-past-row-end",
        rle8(2, 1,
             hex("0004"
                 "01020302"
                 "0001")),
        24, 2, {A, B});
    add("rle8-index-past-palette-black",
        rle8(2, 1,
             hex("0107"
                 "0103")),
        24, 2, {K, C});
    // The gap bytes are themselves a run of two A. A reader that ignored the pixel offset would
    // give A, A instead of B, B.
    add("rle8-pixel-offset-honoured",
        with(rle8(2, 1,
                  hex("0202"
                      "0001")),
             [](BmpFields& f) { f.gap = hex("0201"); }),
        24, 2, {B, B});
    add("rle8-empty-stream-black", rle8(2, 1, {}), 24, 2, {K, K});
    // One byte holds two indices that take turns: 12 over five pixels gives 1, 2, 1, 2, 1.
    add("rle4-run-alternates-nibbles",
        rle4(5, 1,
             hex("0512"
                 "0001")),
        24, 5, {A, B, A, B, A});
    add("rle4-absolute-even-bytes",
        rle4(3, 1,
             hex("00031230"
                 "0001")),
        24, 3, {A, B, C});
    // Five indices take three bytes, 12 30 10, with the last half unused. Three is odd, so a
    // filler byte follows before the next run.
    add("rle4-absolute-odd-bytes-padded",
        rle4(6, 1,
             hex("0005123010"
                 "00"
                 "0120"
                 "0001")),
        24, 6, {A, B, C, D, A, B});
    // The move skips one pixel, C is drawn in the middle of the bottom row, and the next line is
    // filled with A.
    add("rle4-delta-and-end-of-line",
        rle4(3, 2,
             hex("00020100"
                 "0133"
                 "0000"
                 "0311")),
        24, 3, {A, A, A, K, C, K});
    return cases;
}

// The fields for a picture keep their defaults, since a row with a message is checked for that
// message alone.
BmpCase bad(std::string name, QByteArray bytes, QString message) {
    BmpCase c;
    c.name = std::move(name);
    c.bytes = std::move(bytes);
    c.message = std::move(message);
    return c;
}

// Most rows start from one small good file and alter a single property, so the message can be
// traced to it.
std::vector<BmpCase> badFiles() {
    const BmpFields good = plain(2, 1, 24, bmpRow24({A, B}));
    auto changed = [&](const std::function<void(BmpFields&)>& change) {
        return bmpFile(with(good, change));
    };
    const QByteArray goodBytes = bmpFile(good);
    // Large claims over a few bytes; the data would be gigabytes.
    const BmpFields huge = with(good, [](BmpFields& f) {
        // 60000 * 60000 pixels of 3 bytes are about 10.8 GB, claimed by a file with a single short
        // row of pixels.
        f.width = 60000;
        f.height = 60000;
    });
    // The message depends on what the bytes could still become. A lone "B" may be the start of a
    // bitmap, so the data has run out; a lone "X" cannot be one and is not valid. A header field
    // out of range is not valid, while a file cut inside its header, masks or palette is a read
    // error.
    return {
        bad("text-file", "These are my notes.\n", NotValid),
        bad("short-text-file", "hi", NotValid),
        bad("one-byte-not-b", "X", NotValid),
        bad("one-byte-b", "B", ReadError),
        bad("bm-only", "BM", ReadError),
        bad("ba-signature", "BA" + goodBytes.mid(2), NotValid),
        bad("cut-in-file-header", goodBytes.left(10), ReadError),
        bad("cut-in-info-header", goodBytes.left(30), ReadError),
        bad("cut-in-v5-header", changed([](BmpFields& f) { f.headerSize = 124; }).left(100),
            ReadError),
        bad("cut-in-masks", changed([](BmpFields& f) {
                                // The file header takes 14 bytes and the info header 40, so the 6
                                // bytes kept after them end in the middle of the second mask.
                                f.bitsPerPixel = 16;
                                f.compression = 3;
                                f.masks = {0xF800, 0x07E0, 0x001F};
                                f.pixels.clear();
                            }).left(14 + 40 + 6),
            ReadError),
        bad("cut-in-palette",
            bmpFile(plain(2, 1, 8, bmpRowIndices(8, {0, 1}), {A, B, C})).left(14 + 40 + 10),
            ReadError),
        bad("cut-in-core-palette",
            bmpFile(with(plain(2, 1, 1, {}, {A, B}), [](BmpFields& f) { f.headerSize = 12; }))
                .left(14 + 12 + 4),
            ReadError),
        bad("planes-0", changed([](BmpFields& f) { f.planes = 0; }), NotValid),
        bad("planes-2", changed([](BmpFields& f) { f.planes = 2; }), NotValid),
        bad("header-size-20", changed([](BmpFields& f) { f.headerSize = 20; }), NotValid),
        bad("bits-0", changed([](BmpFields& f) { f.bitsPerPixel = 0; }), NotValid),
        bad("bits-2", changed([](BmpFields& f) { f.bitsPerPixel = 2; }), NotValid),
        bad("bits-48", changed([](BmpFields& f) { f.bitsPerPixel = 48; }), NotValid),
        bad("compression-jpeg", changed([](BmpFields& f) { f.compression = 4; }), NotValid),
        bad("compression-png", changed([](BmpFields& f) { f.compression = 5; }), NotValid),
        bad("rle8-on-24bit", changed([](BmpFields& f) { f.compression = 1; }), NotValid),
        bad("rle4-on-8bit", changed([](BmpFields& f) {
                f.bitsPerPixel = 8;
                f.compression = 2;
            }),
            NotValid),
        bad("bitfields-on-24bit", changed([](BmpFields& f) {
                f.compression = 3;
                f.masks = {0xFF0000, 0xFF00, 0xFF};
            }),
            NotValid),
        bad("bitfields-masks-all-zero", changed([](BmpFields& f) {
                // One empty mask is accepted, as the good files show; it is refused only when all
                // three are empty.
                f.bitsPerPixel = 32;
                f.compression = 3;
                f.masks = {0, 0, 0};
            }),
            NotValid),
        bad("width-0", changed([](BmpFields& f) { f.width = 0; }), NotValid),
        bad("width-negative", changed([](BmpFields& f) { f.width = -2; }), NotValid),
        bad("height-0", changed([](BmpFields& f) { f.height = 0; }), NotValid),
        bad("height-int-min", changed([](BmpFields& f) { f.height = INT32_MIN; }), NotValid),
        bad("core-width-0", changed([](BmpFields& f) {
                f.headerSize = 12;
                f.width = 0;
            }),
            NotValid),
        bad("rle8-top-down",
            bmpFile(with(rle8(2, 2, hex("0001")), [](BmpFields& f) { f.height = -2; })), NotValid),
        bad("huge-claim-tiny-file", bmpFile(huge), OutOfMemory),
        bad("widest-claim-tiny-file", changed([](BmpFields& f) { f.width = INT32_MAX; }),
            OutOfMemory),
        bad("huge-1bit-claim-tiny-file",
            bmpFile(with(huge,
                         [](BmpFields& f) {
                             // One bit per pixel makes the array 7500 * 60000 = 450 MB, far less
                             // than at 24 bits, but still out of all proportion to the file.
                             f.bitsPerPixel = 1;
                             f.palette = {A, B};
                         })),
            OutOfMemory),
        bad("huge-rle8-claim-tiny-stream",
            bmpFile(rle8(40000, 40000,
                         hex("FF01"
                             "0001"))),
            OutOfMemory),
    };
}

class BmpCorpus : public ::testing::TestWithParam<BmpCase> {};

TEST_P(BmpCorpus, ReadsOrGivesItsMessage) {
    const BmpCase& c = GetParam();
    if (!c.message.isEmpty()) {
        EXPECT_EQ(thrownMessage([&] { bmpPictureOf(c.bytes); }), c.message);
        return;
    }
    // Declared outside the lambda so that the picture outlives the call. The error is caught and
    // not left to escape, so a good file that fails shows its message.
    Picture picture;
    const std::optional<Error> error = caughtError([&] { picture = bmpPictureOf(c.bytes); });
    ASSERT_FALSE(error.has_value()) << "failed with " << error->message().toStdString();
    EXPECT_EQ(picture.bitsPerPixel(), c.bits);
    EXPECT_EQ(picture.storageFormat(), Picture::storageFormatFor(c.bits));
    EXPECT_EQ(compareToGrid(picture, c.width, c.pixels), "");
    // Deeper pictures have no palette to compare. Run-length files are among them, as they are
    // expected to read as 24 bits.
    if (c.bits <= 8) {
        EXPECT_EQ(picture.palette().size(), c.paletteSize);
    }
}

INSTANTIATE_TEST_SUITE_P(Good, BmpCorpus, ::testing::ValuesIn(goodFiles()), caseName);
INSTANTIATE_TEST_SUITE_P(Bad, BmpCorpus, ::testing::ValuesIn(badFiles()), caseName);

// No bytes at all is a valid, empty source, unlike a file of one byte "B", which is a read error.
TEST(BmpReader, EmptySourceGivesEmptyPicture) {
    const Picture picture = bmpPictureOf(QByteArray());
    EXPECT_TRUE(picture.isEmpty());
    EXPECT_EQ(picture.width(), 0);
    EXPECT_EQ(picture.height(), 0);
}

TEST(BmpReader, IndexedPicturesKeepTheFilesIndices) {
    // Indices 7 and 15 lie past the two colours. They show as black but must be stored as they
    // are, not clamped or set to 0.
    const QByteArray file = bmpFile(plain(3, 1, 4, bmpRowIndices(4, {7, 0, 15}), {A, B}));
    const Picture picture = bmpPictureOf(file);
    // The bytes of a row are indices only in this format, so the checks below depend on it.
    ASSERT_EQ(picture.storageFormat(), QImage::Format_Indexed8);
    EXPECT_EQ(picture.constRow(0)[0], 7);
    EXPECT_EQ(picture.constRow(0)[1], 0);
    EXPECT_EQ(picture.constRow(0)[2], 15);
}

// The cap on memory a header alone can claim, at its edge: a 1-bit picture
// whose 8-bit storage is just over the cap opens when the file holds half
// of its pixel array, and fails one byte short of that.
TEST(BmpReader, LargeClaimNeedsHalfOfItsPixelArray) {
    const int width = 16384, height = 16400;
    const std::uint64_t storage = std::uint64_t(width) * height;
    // Without this the claim could fall under the cap, and the test would pass without reaching
    // the rule.
    ASSERT_GT(storage, UnbackedClaimBytes);
    // 16384 / 8 = 2048 bytes a row needs no padding, so the array is 2048 * 16400 = 33587200 bytes
    // and half of it 16793600.
    const qsizetype array = qsizetype(width / 8) * height;
    BmpFields f = plain(width, height, 1, QByteArray(array / 2, char(0xFF)), {A, B});
    const QByteArray enough = bmpFile(f);
    {
        // The block frees this large picture before the second read.
        const Picture picture = bmpPictureOf(enough);
        ASSERT_EQ(picture.width(), width);
        ASSERT_EQ(picture.height(), height);
        EXPECT_EQ(picture.pixel(0, height - 1), B); // bottom row: in the file
        EXPECT_EQ(picture.pixel(width - 1, height / 2), B);
        // Rows are stored bottom first, so the half that is present covers rows 8200 to 16399, and
        // row 8199 is the first one missing.
        EXPECT_EQ(picture.pixel(0, height / 2 - 1), A); // past the file: index 0
        EXPECT_EQ(picture.pixel(width - 1, 0), A);
    }
    const QByteArray shortOne = enough.left(enough.size() - 1);
    // The file backs less than half of the picture.
    EXPECT_EQ(thrownMessage([&] { bmpPictureOf(shortOne); }), OutOfMemory);
}

// The same edge for a run-length stream: 128 pixels per stream byte.
TEST(BmpReader, LargeRunLengthClaimNeedsAStreamThatCanFillIt) {
    const int width = 10000, height = 9000;
    // The picture is stored at 24 bits, 30000 bytes a row, which makes 270000000 bytes in all.
    ASSERT_GT(std::uint64_t(30000) * height, UnbackedClaimBytes);
    // Five pixels of A and then the end of the bitmap. The zeros appended next only give the
    // stream its length: 90000000 pixels / 128 = 703125 bytes, the four of these codes included.
    QByteArray stream = hex("0501"
                            "0001");
    stream.append(QByteArray(qsizetype(width) * height / 128 - stream.size(), '\0'));
    const QByteArray enough = bmpFile(rle8(width, height, stream));
    {
        const Picture picture = bmpPictureOf(enough);
        ASSERT_EQ(picture.width(), width);
        EXPECT_EQ(picture.pixel(4, height - 1), A);
        EXPECT_EQ(picture.pixel(5, height - 1), K);
    }
    // 703124 bytes * 128 are 89999872 pixels, 128 fewer than the picture has.
    const QByteArray shortOne = enough.left(enough.size() - 1);
    // The stream cannot fill the picture.
    EXPECT_EQ(thrownMessage([&] { bmpPictureOf(shortOne); }), OutOfMemory);
}

// Width times height as the header of a damaged file has it, 0 when it
// cannot tell.
std::uint64_t claimedPixels(const QByteArray& bytes) {
    // The header's size stands at byte 14. With the 12-byte header, width and height are 16-bit
    // values at 18 and 20, otherwise signed 32-bit values at 18 and 22. They are widened to 64
    // bits before abs(), so even INT32_MIN has a positive counterpart.
    const bool core = little32(bytes, 14) == 12;
    const std::int64_t width = core ? little16(bytes, 18) : std::int32_t(little32(bytes, 18));
    const std::int64_t height = core ? little16(bytes, 20) : std::int32_t(little32(bytes, 22));
    return std::uint64_t(std::abs(width)) * std::uint64_t(std::abs(height));
}

// Damaged copies of every good file: each either reads or fails with one of
// the reader's messages; nothing else may happen (run under ASan, nothing
// may touch memory outside the file or the picture either).
TEST(BmpReader, DamagedFilesReadOrFailCleanly) {
    // The fixed seed gives the same damage on every run, so a failure can be repeated.
    std::mt19937 random(20261215);
    const QList<QString> messages = {NotValid, ReadError, OutOfMemory};
    int reads = 0, failures = 0;
    for (const BmpCase& good : goodFiles()) {
        for (int round = 0; round < 200; ++round) {
            QByteArray bytes = good.bytes;
            const int changes = 1 + int(random() % 4);
            for (int i = 0; i < changes; ++i) {
                // The size is at least 1 here, which the remainder needs: truncation below keeps
                // one byte or more. It is read anew for each change, as an earlier one may have
                // shortened the file.
                const auto at = qsizetype(random() % std::uint32_t(bytes.size()));
                switch (random() % 4) {
                case 0:
                    bytes[at] = char(random());
                    break;
                case 1:
                    bytes[at] = char(0xFF);
                    break;
                case 2:
                    bytes[at] = 0;
                    break;
                default:
                    bytes.truncate(std::max<qsizetype>(at, 1));
                    break;
                }
            }
            // Judged after the damage, since a changed size field can turn a tiny picture into a
            // huge claim.
            if (claimedPixels(bytes) > 4'000'000)
                continue; // allocation-heavy; the claim tests cover those
            Picture p;
            const std::optional<Error> error = caughtError([&] { p = bmpPictureOf(bytes); });
            if (error) {
                ASSERT_TRUE(messages.contains(error->message()))
                    << good.name << ": " << error->message().toStdString();
                ++failures;
                continue;
            }
            // Samples a coarse grid: a height of 200 is walked in steps of 25. Below 8 the
            // division gives 0, and max() keeps the step at 1 so that the loop ends.
            for (int y = 0; y < p.height(); y += std::max(1, p.height() / 8))
                for (int x = 0; x < p.width(); x += std::max(1, p.width() / 8))
                    ASSERT_NE(p.pixel(x, y), OutsideColor);
            ++reads;
        }
    }
    // Both outcomes must occur, or the damage was too weak or too strong to test anything.
    EXPECT_GT(reads, 0);
    EXPECT_GT(failures, 0);
}

} // namespace
