// Writes rows as a TIFF file through libtiff: 8-bit RGB in strips,
// Deflate-compressed with the horizontal predictor (lossless, and small for
// line art), one picture. The metadata that comes with the rows goes with
// it: the ICC profile, the resolution, and the EXIF block's entries as the
// file's own (its orientation and camera texts in the picture's directory,
// its EXIF and GPS directories as those of the file). A picture without
// pixels writes nothing at all.
#pragma once

#include "Rows.h"

#include <memory>

class ByteSink;
struct TiffCompressor;

// Takes Rgb24 rows. Throws Error::tiff() with libtiff's text when the
// library fails, Error::outOfMemory() when memory runs out, and whatever
// the sink throws; the sink may then hold part of a file. A sink that
// cannot write at a place (a pipe) gets the whole file at the end, since
// libtiff goes back to fill in what it learns last.
class TiffWriter : public RowSink {
public:
    explicit TiffWriter(ByteSink& sink);
    ~TiffWriter() override;
    TiffWriter(const TiffWriter&) = delete;
    TiffWriter& operator=(const TiffWriter&) = delete;

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;

private:
    ByteSink& sink_;
    std::unique_ptr<TiffCompressor> compressor_;
};
