// libFuzzer target: a hostile file's metadata on its way into the writers.
// The input is taken as an EXIF block and as an ICC profile at once, and a
// small picture carrying both is written as TIFF, PNG and JPEG into memory;
// the TIFF is read back. A writer may refuse with an Error; anything else
// is a finding.
#include "ByteInput.h"
#include "ByteSink.h"
#include "Error.h"
#include "ExifBlock.h"
#include "JpegWriter.h"
#include "PngWriter.h"
#include "RowsCheck.h"
#include "TiffReader.h"
#include "TiffWriter.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace {

template <class Writer> QByteArray written(const std::shared_ptr<const PictureMetadata>& metadata) {
    MemorySink sink;
    Writer writer(sink);
    RowFormat format{3, 2, 24, RowLayout::Rgb24, {}, metadata};
    const std::uint8_t row[9] = {1, 2, 3, 200, 100, 50, 255, 255, 255};
    const std::uint8_t* rows[2] = {row, row};
    writer.start(format);
    writer.putRows(0, 2, rows);
    writer.finish();
    return sink.bytes();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The block's own round trip.
    const exif::Directories d = exif::parseBlock(data, size);
    const std::vector<std::uint8_t> block = exif::makeBlock(d);
    if (block.size() > exif::MaxBlockBytes) std::abort();

    auto metadata = std::make_shared<PictureMetadata>();
    metadata->exif.assign(data, data + size);
    metadata->icc.assign(data, data + size);
    metadata->unit = PictureMetadata::Unit::Inch;
    metadata->xResolution = size;
    metadata->yResolution = 300;
    try {
        const QByteArray tiff = written<TiffWriter>(metadata);
        MemoryInput input(tiff.constData(), std::size_t(tiff.size()));
        RowsCheck rows;
        readTiff(input, rows);
        if (!rows.finished() || rows.format().width != 3) std::abort();
    } catch (const Error&) {
    }
    try {
        written<PngWriter>(metadata);
    } catch (const Error&) {
    }
    try {
        written<JpegWriter>(metadata);
    } catch (const Error&) {
    }
    return 0;
}
