// A picture in memory as one more source and sink of rows (Rows.h): the
// windows' pictures take their rows from the readers and the edge pass, and
// hand them to the pass and the writers, the same way files do.
#pragma once

#include "Picture.h"
#include "Rows.h"

// Makes a new picture of the rows' format: their bits per pixel, and for
// Indexed8 rows their palette. Throws Error::outOfMemory() at start() when
// the pixels cannot be had.
class PictureSink : public RowSink {
public:
    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override {}
    std::uint8_t* placeOfRow(int y) override { return picture_.row(y); }
    // The picture's pixels, rows padded to 32 bits as a QImage keeps them.
    std::uint64_t memoryFor(const RowFormat& format) const override;
    // The picture made; call after finish().
    Picture take() { return std::move(picture_); }

private:
    Picture picture_;
    std::size_t rowBytes_ = 0;
};

// Writes Rgb24 rows into an existing picture, each pixel as the picture's
// own format stores that colour. start() sizes the picture to the rows
// (height first, then width, as setHeight() and setWidth() do, with their
// notifications); the rows themselves raise none: the caller raises one
// when all are in.
class RowsIntoPicture : public RowSink {
public:
    explicit RowsIntoPicture(Picture& target) : target_(target) {}
    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override {}
    std::uint8_t* placeOfRow(int y) override { return direct_ ? target_.row(y) : nullptr; }
    // The picture's new pixels, when it is not of the rows' size already.
    std::uint64_t memoryFor(const RowFormat& format) const override;

private:
    Picture& target_;
    // The picture holds the rows' own bytes.
    bool direct_ = false;
};

// The picture's palette as rows carry it.
std::vector<PaletteColor> paletteOf(const Picture& picture);

// The format of the rows sendRows() hands on.
RowFormat rowFormatOf(const Picture& picture);

// Hands the picture's rows to sink, top first, as it holds them: Indexed8
// with its palette, or Rgb24, under its own bits per pixel. Throws
// Error::outOfMemory() before the sink starts when what it needs for them
// cannot be had.
void sendRows(const Picture& picture, RowSink& sink);
