// Writes rows as a baseline sequential JFIF file through libjpeg: 3
// components given as RGB, jpeg_set_defaults(), then jpeg_set_quality()
// with force-baseline, rows from the top down, the bytes handed to the
// sink as the library makes them. A picture without pixels writes nothing
// at all.
#pragma once

#include "Rows.h"

#include <memory>

class ByteSink;
struct JpegCompressor;

inline constexpr int DefaultJpegQuality = 90;

// Takes Rgb24 rows. Throws Error::jpeg() with libjpeg's message
// code when the library fails, Error::outOfMemory() when memory runs out,
// and whatever the sink throws; the sink may then hold part of a file.
class JpegWriter : public RowSink {
public:
    explicit JpegWriter(ByteSink& sink, int quality = DefaultJpegQuality);
    ~JpegWriter() override;
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;

private:
    ByteSink& sink_;
    int quality_;
    std::unique_ptr<JpegCompressor> compressor_;
};
