// Writes rows as a JFIF file through libjpeg: 3 components given as RGB,
// jpeg_set_defaults(), then jpeg_set_quality() with force-baseline, rows
// from the top down, the bytes handed to the sink as the library makes
// them. By default a baseline sequential file with the library's 4:2:0
// chroma subsampling, the window program's; JpegOptions may leave the
// colour at full resolution (4:4:4), make the file progressive, or have
// the Huffman tables made for the picture. A picture without pixels writes
// nothing at all.
#pragma once

#include "CompressorSteps.h"
#include "Rows.h"

#include <memory>

class ByteSink;
struct JpegCompressor;

inline constexpr int DefaultJpegQuality = 90;

// Whether the two colour components are kept at half resolution across
// and down (4:2:0) or at full resolution (4:4:4).
enum class ChromaSubsampling {
    // Full resolution from quality SubsamplingBelowQuality up, half below.
    Auto,
    On,
    Off,
};
inline constexpr int SubsamplingBelowQuality = 90;

struct JpegOptions {
    // 1 to 100.
    int quality = DefaultJpegQuality;
    ChromaSubsampling subsampling = ChromaSubsampling::On;
    // A progressive file, and Huffman tables made for the picture: both
    // hold the whole picture's coefficients until the end (memoryFor).
    bool progressive = false;
    bool optimize = false;

    bool subsampled() const {
        return subsampling == ChromaSubsampling::On ||
               (subsampling == ChromaSubsampling::Auto && quality < SubsamplingBelowQuality);
    }
};

// Takes Rgb24 rows. Throws Error::jpeg() with libjpeg's message
// code when the library fails, Error::outOfMemory() when memory runs out,
// and whatever the sink throws; the sink may then hold part of a file.
class JpegWriter : public RowSink {
public:
    explicit JpegWriter(ByteSink& sink, const JpegOptions& options = {});
    ~JpegWriter() override;
    JpegWriter(const JpegWriter&) = delete;
    JpegWriter& operator=(const JpegWriter&) = delete;

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;

private:
    ByteSink& sink_;
    JpegOptions options_;
    CompressorSteps<JpegCompressor> steps_;
};
