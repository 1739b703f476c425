// Writes rows as a PNG file through libpng: 8-bit RGB, not interlaced, the
// bytes handed to the sink as the library makes them. Lossless, and small
// for line art such as the edge pass's pictures. The metadata that comes
// with the rows goes with it: the EXIF block (eXIf), the ICC profile (iCCP;
// one libpng finds unfit is left out) and the resolution (pHYs, pixels per
// metre). A picture without pixels writes nothing at all.
#pragma once

#include "CompressorSteps.h"
#include "Rows.h"

#include <memory>

class ByteSink;
struct PngCompressor;

// Takes Rgb24 rows. Throws Error::png() with libpng's text when the
// library fails, Error::outOfMemory() when memory runs out, and whatever
// the sink throws; the sink may then hold part of a file.
class PngWriter : public RowSink {
public:
    explicit PngWriter(ByteSink& sink);
    ~PngWriter() override;
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;

private:
    ByteSink& sink_;
    CompressorSteps<PngCompressor> steps_;
};
