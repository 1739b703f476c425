// Writes rows as a WebP file through libwebp: lossless unless told a
// quality below 100, then lossy at that quality (libwebp's lossy coding
// always halves the colour's resolution, which blurs one-pixel coloured
// lines; the lossless file of an edge picture is the smaller one too). The
// EXIF block (EXIF chunk), the ICC profile (ICCP) and the XMP packet (XMP)
// go with it.
//
// libwebp encodes a whole picture: the rows are kept, 4 bytes a pixel, until
// the last, and the file is made and handed to the sink at finish(). A
// picture without pixels writes nothing at all; one wider or taller than
// 16383 pixels is refused at start() (Error::webpTooLarge()).
#pragma once

#include "Rows.h"

#include <memory>

class ByteSink;
struct WebpPicture;

// The quality that asks for a lossless file.
inline constexpr int WebpLossless = 100;

// Takes Rgb24 rows. Throws Error::webp() when the library fails,
// Error::outOfMemory() when memory runs out, and whatever the sink throws;
// the sink may then hold part of a file.
class WebpWriter : public RowSink {
public:
    explicit WebpWriter(ByteSink& sink, int quality = WebpLossless);
    ~WebpWriter() override;
    WebpWriter(const WebpWriter&) = delete;
    WebpWriter& operator=(const WebpWriter&) = delete;

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;

private:
    ByteSink& sink_;
    int quality_;
    std::unique_ptr<WebpPicture> picture_;
};
