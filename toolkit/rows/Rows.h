// How a picture travels through the program: as rows, top row first.
//
// A reader hands the rows of a file to a RowSink; the edge pass is a sink
// that hands rows on to another sink; a writer is a sink that puts them in
// a file; a picture in memory is one more source and sink. Every sink is
// told the picture's format first, then gets every row exactly once, in
// order, in bands of one or more rows, then is told the picture is done.
// A reader also hands on what it noticed about the file that did not stop
// it (the file ends before the picture does): the first sink that cares
// takes it, the others drop it. A row too wide to be held whole at every
// stage travels in pieces (RowSpan) to the sinks that take it so.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

class Error;

// A palette entry.
struct PaletteColor {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const PaletteColor&, const PaletteColor&) = default;
};

// How the bytes of a row hold its pixels.
enum class RowLayout {
    // 3 bytes a pixel: red, green, blue.
    Rgb24,
    // 1 byte a pixel: an index into the palette.
    Indexed8,
};

// What a photo's file says about its pixels beyond the pixels themselves,
// carried from a reader to a writer unchanged (pixels are never turned by
// it). Empty parts are absent.
struct PictureMetadata {
    // The EXIF block as a TIFF structure (byte order mark first), without
    // JPEG's "Exif\0\0" lead.
    std::vector<std::uint8_t> exif;
    // The size of the thumbnail the EXIF block held (its IFD1) in the
    // photo read, 0 by 0 for none: the block a writer is given holds none,
    // for it showed the photo as it was, and a writer that can make one of
    // the picture it writes makes one of this size class.
    int exifThumbnailWidth = 0;
    int exifThumbnailHeight = 0;
    // The ICC colour profile, whole.
    std::vector<std::uint8_t> icc;
    // The XMP packet, whole (UTF-8 XML), a JPEG's extended part merged in.
    std::string xmp;
    // IPTC-IIM datasets (tag marker 0x1C first), as a Photoshop resource
    // 0x0404 and TIFF's tag 33723 hold them.
    std::vector<std::uint8_t> iptc;
    // Texts in UTF-8 under a keyword: a JPEG comment is one under
    // CommentKeyword; a PNG's text chunks keep their own keywords.
    struct Text {
        std::string keyword;
        std::string text;
        friend bool operator==(const Text&, const Text&) = default;
    };
    static constexpr const char* CommentKeyword = "Comment";
    std::vector<Text> texts;
    // Pixels per unit across and down; 0 when the file gives none.
    enum class Unit { None, Inch, Centimetre, Metre };
    Unit unit = Unit::None;
    double xResolution = 0;
    double yResolution = 0;

    bool hasResolution() const { return xResolution > 0 && yResolution > 0; }
    // Per metre, rounded; 0 when there is no resolution in a real unit.
    std::uint32_t pixelsPerMetre(double perUnit) const;
    // The resolution per inch, for formats that hold inches or
    // centimetres: true for inches, and for a metric resolution that is a
    // whole number of dots per inch (11811 per metre is 300 per inch); false
    // otherwise, when x and y are per centimetre.
    bool perInchOrCentimetre(double& x, double& y) const;
    bool isEmpty() const {
        return exif.empty() && icc.empty() && xmp.empty() && iptc.empty() && texts.empty() &&
               !hasResolution();
    }
};

struct RowFormat {
    int width = 0;
    int height = 0;
    // The bits per pixel of the picture as its file holds it (1, 4, 8, 16,
    // 24 or 32 for the window program's formats; PNG and TIFF files have
    // others, 2 or 48 among them), whatever the layout of the rows that
    // carry it.
    int bitsPerPixel = 24;
    RowLayout layout = RowLayout::Rgb24;
    // Indexed8 rows: at least one entry for every index a row holds.
    std::vector<PaletteColor> palette;
    // What the file says beyond the pixels; null when nothing. Sinks that
    // pass rows on pass it on.
    std::shared_ptr<const PictureMetadata> metadata = nullptr;
    // The most memory the sinks may take in all, beyond what memoryFor()
    // counted, as the picture's rows call for it (the rows the edge pass
    // holds back): what is left under UnbackedClaimBytes (Memory.h) of a
    // claim the file's bytes do not back; no cap where they do.
    std::uint64_t roomToGrow = std::numeric_limits<std::uint64_t>::max();

    bool isEmpty() const { return width <= 0 || height <= 0; }
    std::size_t bytesPerPixel() const { return layout == RowLayout::Rgb24 ? 3 : 1; }
    std::size_t rowBytes() const { return width > 0 ? std::size_t(width) * bytesPerPixel() : 0; }
};

// Bytes a row of `width` pixels of `bitsPerPixel` bits takes where rows are
// padded to a multiple of 4 bytes, as bitmap files and QImage keep them.
inline std::uint64_t paddedRowBytes(std::uint64_t width, std::uint64_t bitsPerPixel) {
    return (width * bitsPerPixel + 31) / 32 * 4;
}

// Pixels a stage that takes rows in pieces handles at once: a row wider
// than this goes on in spans of this many (the last one fewer), so that no
// stage holds a whole row of 3-byte pixels of a panorama.
inline constexpr int RowSpanPixels = 65536;

// A piece of one row: its pixels [x, x + count) of a row width pixels wide,
// pixelBytes bytes each (the format's bytesPerPixel()).
struct RowSpan {
    int y = 0;
    int x = 0;
    int count = 0;
    int width = 0;
    std::size_t pixelBytes = 3;
    const std::uint8_t* pixels = nullptr;
    bool endsRow() const { return x + count == width; }
};

class RowSink {
public:
    virtual ~RowSink() = default;
    // Before any row. A picture without pixels (width or height 0) gets
    // start() and finish() and no rows.
    virtual void start(const RowFormat& format) = 0;
    // Rows [y, y + count), rows[i] being row y + i, rowBytes() bytes each.
    // They follow the rows given before without a gap. The bytes belong to
    // the caller and may change once the call returns.
    virtual void putRows(int y, int count, const std::uint8_t* const* rows) = 0;
    // After the last row.
    virtual void finish() = 0;
    // Where row y ends up, rowBytes() long, for a sink that keeps its rows
    // in memory (a picture): a source may make the row right there and then
    // hand that very place to putRows(), which has nothing left to copy.
    // nullptr when the sink keeps no such place. Valid after start().
    virtual std::uint8_t* placeOfRow(int) { return nullptr; }
    // Whether startOver() works: a sink that can forget the rows it has
    // been given (a writer into a file it may empty and write again).
    virtual bool canStartOver() const { return false; }
    // Forgets every row given since start(): the rows come again from the
    // first, then finish(). Only where canStartOver().
    virtual void startOver() {}
    // The most memory this sink and the sinks it hands rows to take for a
    // picture of this format, beyond what they hold before start(): what a
    // source adds to its own before it asks for memory (see Memory.h).
    virtual std::uint64_t memoryFor(const RowFormat&) const { return 0; }
    // Something the source noticed that did not stop it, worded as an
    // error (Error.h); at any time before finish(), start() included, and
    // possibly more than once for one kind. The rows still come: they hold
    // what could be read. Dropped unless the sink takes it (the window
    // program's pictures drop it); what a sink throws here ends the read.
    virtual void warn(const Error&) {}
    // Whether the sink takes the rows of a picture of this format in
    // pieces (putSpan()) within what memoryFor() counts, as well as whole.
    virtual bool takesSpans(const RowFormat&) const { return false; }
    // A row in pieces: each span follows the one before without a gap, left
    // to right, and a row's first span follows the rows before, whether they
    // came whole or in pieces. The bytes belong to the caller. A source
    // hands spans to a sink that takesSpans(), or counts a row of its own:
    // this default gathers a row given in pieces (a row in one piece goes at
    // once) and hands it on whole through putRows().
    virtual void putSpan(const RowSpan& span);

private:
    std::vector<std::uint8_t> gathered_;
};

// Rows a source gathers before it hands them on: enough that a sink's cost
// per call is small beside the rows' own, few enough to stay in the cache.
inline constexpr int RowsPerBand = 16;

// What a band of rows is for; bandRows() gives its size.
enum class RowUse {
    // Rows a source gathers and hands on (readers, writers, a palette's
    // rows): RowsPerBand, fewer where that would pass a mebibyte (a very
    // wide picture goes a row at a time).
    Stream,
    // A slot of rows handed from one thread to another (RowRelay): 512 KiB
    // of them. Smaller slots cost the threads on either side a meeting per
    // few rows; larger ones only delay the first rows.
    HandOver,
    // The edge pass's result rows on their way out, and the most it
    // decides between two meetings of its threads while rows stream in: a
    // mebibyte of them, so that a row goes out soon after it is final and a
    // sink's cost per call stays small. Rows stream in 512 KiB at a time
    // from a relay: rounds and relay slots of 4 MiB gave findedges BMP to
    // BMP at 24 MP the same time (67 against 68 ms on 15 processors) and
    // twice the peak memory (28 against 14 MB).
    HandOn,
    // Rows of a picture held whole in memory, handed on at once: all of
    // them (65536 at most), so that the edge pass's threads meet once a pass. At 24 MP a
    // meeting a mebibyte made two threads slower than one (14.9 against
    // 10.3 ms on 15 processors): a thread asleep takes about as long to
    // wake as a mebibyte of the pass's work. Once a pass: 5.8 against 9.6.
    Held,
};

// The rows of a band of rows this long for a picture of this height and
// this use: one row at least, never more than the picture has. Every band
// but Stream holds 4096 rows at most, a Stream band at least.
inline int bandRows(std::uint64_t rowBytes, int height, RowUse use) {
    if (height <= 0) return 0;
    constexpr std::uint64_t MiB = std::uint64_t(1) << 20;
    const std::uint64_t bytes = std::max<std::uint64_t>(rowBytes, 1);
    std::uint64_t rows = 0;
    switch (use) {
    case RowUse::Stream:
        rows = bytes * RowsPerBand > MiB ? std::max<std::uint64_t>(MiB / bytes, 1) : RowsPerBand;
        return int(std::min<std::uint64_t>(rows, std::uint64_t(height)));
    case RowUse::HandOver:
        rows = MiB / 2 / bytes;
        break;
    case RowUse::HandOn:
        rows = MiB / bytes;
        break;
    case RowUse::Held:
        // Their places, 8 bytes a row, stay under half a mebibyte.
        return std::min(height, 65536);
    }
    rows = std::min<std::uint64_t>(rows, 4096);
    rows = std::max<std::uint64_t>(rows, std::uint64_t(bandRows(rowBytes, height, RowUse::Stream)));
    return int(std::min<std::uint64_t>(rows, std::uint64_t(height)));
}

// A Stream band (bandRows()).
inline int bandRowsFor(std::uint64_t rowBytes, int height) {
    return bandRows(rowBytes, height, RowUse::Stream);
}

// A band of rows of one size, with the row pointers a sink takes.
class RowBand {
public:
    RowBand() = default;
    // Throws std::bad_alloc when the memory cannot be had.
    RowBand(std::size_t rowBytes, int rows);

    int capacity() const { return int(pointers_.size()); }
    std::uint8_t* row(int i) { return pointers_[std::size_t(i)]; }
    const std::uint8_t* const* rows() const { return pointers_.data(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::uint8_t*> pointers_;
};

// Passes Rgb24 rows on as they come and turns Indexed8 rows into Rgb24 rows
// through their palette, for sinks that take only Rgb24 (the edge pass, the
// writers). The format handed on keeps the picture's bits per pixel. Like
// every sink that hands rows on, it passes on next's place of a row and
// its starting over, so that a source before it works as well as one
// right before next.
class Rgb24Rows : public RowSink {
public:
    explicit Rgb24Rows(RowSink& next) : next_(next) {}
    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override { next_.finish(); }
    // Rgb24 rows go on as they are: their place is next's; indices cannot
    // be made in the place of their colours.
    std::uint8_t* placeOfRow(int y) override { return indexed_ ? nullptr : next_.placeOfRow(y); }
    bool canStartOver() const override { return next_.canStartOver(); }
    void startOver() override { next_.startOver(); }
    std::uint64_t memoryFor(const RowFormat& format) const override;
    void warn(const Error& warning) override { next_.warn(warning); }
    // As next takes them: indices become colours a span at a time.
    bool takesSpans(const RowFormat& format) const override;
    void putSpan(const RowSpan& span) override;

private:
    static RowFormat formatOut(const RowFormat& format);
    // Whether Indexed8 rows of this format go on in spans.
    bool inSpans(const RowFormat& format) const;
    void colour(const std::uint8_t* indices, int count, std::uint8_t* out) const;

    RowSink& next_;
    bool indexed_ = false;
    bool spans_ = false;
    int width_ = 0;
    std::vector<PaletteColor> palette_;
    // The colours of a band of rows, or of one span where rows go on in
    // spans.
    RowBand band_;
};
