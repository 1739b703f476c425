// libFuzzer target: a hostile file's metadata on its way into the writers.
// The input is taken as an EXIF block, an ICC profile, an XMP packet, an
// IPTC record and a comment at once, and a small picture carrying them is
// written as TIFF, PNG, JPEG and WebP into memory; each file is read back by the
// program's own reader, which must take it, and what comes back must be
// sound: an EXIF block whose directories are each sorted, each tag once,
// every value inside the block, an orientation of 1 to 8, no thumbnail's
// directory but the JPEG writer's own; an ICC profile with a sound header.
// A writer may refuse with an Error; anything else is a finding.
#include "ByteInput.h"
#include "ByteOrder.h"
#include "ByteSink.h"
#include "Error.h"
#include "ExifBlock.h"
#include "JpegReader.h"
#include "JpegWriter.h"
#include "OutgoingMetadata.h"
#include "PngReader.h"
#include "PngWriter.h"
#include "RowsCheck.h"
#include "TiffReader.h"
#include "TiffWriter.h"
#include "WebpReader.h"
#include "WebpWriter.h"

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

// The checks a block that goes out must pass, or abort; a thumbnail's
// directory only where the writer made it, held to the same checks.
void checkBlock(const std::vector<std::uint8_t>& b, bool thumbnail = false) {
    if (b.empty()) return;
    if (b.size() < 8) std::abort();
    const bool big = b[0] == 'M';
    const auto u16 = [&](std::size_t at) {
        if (at + 2 > b.size()) std::abort();
        return big ? loadBig16(b.data() + at) : loadLittle16(b.data() + at);
    };
    const auto u32 = [&](std::size_t at) {
        if (at + 4 > b.size()) std::abort();
        return big ? loadBig32(b.data() + at) : loadLittle32(b.data() + at);
    };
    std::vector<std::uint32_t> directories{u32(4)};
    const std::uint32_t next = u32(directories[0] + 2 + 12 * std::size_t(u16(directories[0])));
    if (next != 0 && !thumbnail) std::abort();
    if (next != 0) directories.push_back(next);
    for (std::size_t d = 0; d < directories.size() && d < 8; ++d) {
        const std::size_t at = directories[d];
        int previous = -1;
        for (std::size_t i = 0, n = u16(at); i < n; ++i) {
            const std::size_t p = at + 2 + 12 * i;
            const std::uint16_t tag = u16(p), type = u16(p + 2);
            const std::uint32_t count = u32(p + 4);
            if (int(tag) <= previous) std::abort();
            previous = tag;
            const std::size_t bytes = exif::typeBytes(type) * std::size_t(count);
            if (bytes == 0) std::abort();
            if (bytes > 4 && (u32(p + 8) > b.size() || bytes > b.size() - u32(p + 8))) std::abort();
            if (tag == exif::OrientationTag &&
                (type != 3 || count != 1 || u16(p + 8) < 1 || u16(p + 8) > 8))
                std::abort();
            if (tag == exif::ExifDirectoryTag || tag == exif::GpsDirectoryTag)
                directories.push_back(u32(p + 8));
        }
    }
}

// What a reader gives back of a file written here, held to the checks.
template <class Read> void readBack(const QByteArray& file, Read read, bool thumbnail = false) {
    MemoryInput input(file.constData(), std::size_t(file.size()));
    RowsCheck rows;
    try {
        read(input, rows);
    } catch (const Error&) {
        // A file the program wrote is one its reader takes.
        std::abort();
    }
    if (!rows.finished() || rows.format().width != 3) std::abort();
    if (const PictureMetadata* m = rows.format().metadata.get()) {
        checkBlock(m->exif, thumbnail);
        if (!m->icc.empty() && !soundIccProfile(m->icc)) std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The block's own round trip, and the block made sound.
    const exif::Directories d = exif::parseBlock(data, size);
    const std::vector<std::uint8_t> block = exif::makeBlock(d);
    if (block.size() > exif::MaxBlockBytes) std::abort();
    checkBlock(block);
    const std::vector<std::uint8_t> sound = exif::soundBlock(data, size);
    checkBlock(sound);
    if (exif::soundBlock(sound.data(), sound.size()) != sound) std::abort();

    auto metadata = std::make_shared<PictureMetadata>();
    metadata->exif.assign(data, data + size);
    metadata->icc.assign(data, data + size);
    metadata->xmp.assign(reinterpret_cast<const char*>(data), size);
    metadata->iptc.assign(data, data + size);
    metadata->texts.push_back({PictureMetadata::CommentKeyword, metadata->xmp});
    metadata->unit = PictureMetadata::Unit::Inch;
    metadata->xResolution = size;
    metadata->yResolution = 300;
    QByteArray tiff, png, jpeg, webp;
    try {
        tiff = written<TiffWriter>(metadata);
    } catch (const Error&) {
    }
    try {
        png = written<PngWriter>(metadata);
    } catch (const Error&) {
    }
    try {
        jpeg = written<JpegWriter>(metadata);
    } catch (const Error&) {
    }
    try {
        webp = written<WebpWriter>(metadata);
    } catch (const Error&) {
    }
    if (!tiff.isEmpty()) readBack(tiff, [](ByteInput& in, RowSink& s) { readTiff(in, s); });
    if (!png.isEmpty()) readBack(png, [](ByteInput& in, RowSink& s) { readPng(in, s); });
    if (!webp.isEmpty()) readBack(webp, [](ByteInput& in, RowSink& s) { readWebp(in, s); });
    // A JPEG gets a thumbnail of the picture where the block had one.
    if (!jpeg.isEmpty())
        readBack(
            jpeg, [](ByteInput& in, RowSink& s) { readJpeg(in, s); }, true);
    return 0;
}
