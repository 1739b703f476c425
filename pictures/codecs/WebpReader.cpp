// The WebP reader. libwebp reports failures by status codes and never
// jumps, so ordinary C++ owns its objects here.
#include "WebpReader.h"

#include "ByteInput.h"
#include "ByteOrder.h"
#include "Error.h"
#include "JpegMarkers.h"
#include "Memory.h"
#include "OnWhite.h"
#include "ReadMemory.h"
#include "Rows.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>

namespace {

// The bytes handed to the decoder at a time: rows go on to the sink
// between them.
constexpr std::size_t FeedBytes = std::size_t(1) << 16;

Error failureOf(VP8StatusCode status) {
    switch (status) {
    case VP8_STATUS_OUT_OF_MEMORY:
        return Error::outOfMemory();
    case VP8_STATUS_UNSUPPORTED_FEATURE:
        return Error::webpNotSupported();
    case VP8_STATUS_NOT_ENOUGH_DATA:
    case VP8_STATUS_SUSPENDED:
        return Error::streamRead();
    default:
        return Error::webpDamaged();
    }
}

// The file, up to the end its RIFF header gives.
std::vector<std::uint8_t> fileBytes(ByteInput& input) {
    std::uint8_t head[12];
    const std::size_t got = input.readAt(0, head, sizeof head);
    if (got < sizeof head || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WEBP", 4) != 0)
        throw Error::webpNotWebp();
    const std::uint64_t size = std::min<std::uint64_t>(input.size(), loadLittle32(head + 4) + 8ull);
    // The bytes are there, so they back themselves; the process must still
    // have room for them.
    requireMemory(size);
    std::vector<std::uint8_t> bytes(std::size_t(size), 0);
    const std::size_t read = input.readAt(0, bytes.data(), bytes.size());
    bytes.resize(read);
    return bytes;
}

std::shared_ptr<const PictureMetadata> metadataOf(const std::vector<std::uint8_t>& bytes) {
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPDemuxer, void (*)(WebPDemuxer*)> demux(
        WebPDemuxPartial(&data, nullptr), WebPDemuxDelete);
    if (!demux) return nullptr;
    auto metadata = std::make_shared<PictureMetadata>();
    const auto chunk = [&](const char* name, std::vector<std::uint8_t>& into) {
        WebPChunkIterator it;
        if (WebPDemuxGetChunk(demux.get(), name, 1, &it) != 0 && it.chunk.size > 0)
            into.assign(it.chunk.bytes, it.chunk.bytes + it.chunk.size);
        WebPDemuxReleaseChunkIterator(&it);
    };
    chunk("ICCP", metadata->icc);
    chunk("EXIF", metadata->exif);
    std::vector<std::uint8_t> xmp;
    chunk("XMP ", xmp);
    metadata->xmp.assign(xmp.begin(), xmp.end());
    // Some writers keep JPEG's lead before the block.
    if (exif::startsWithJpegLead(metadata->exif.data(), metadata->exif.size()))
        metadata->exif.erase(metadata->exif.begin(),
                             metadata->exif.begin() + exif::JpegLead.size());
    if (metadata->isEmpty()) return nullptr;
    return metadata;
}

// Hands rows [from, to) of a decoded picture of channels bytes a pixel on,
// a band at a time; RGBA over white through band.
void handOn(RowSink& sink, const std::uint8_t* pixels, std::size_t stride, int width,
            std::size_t channels, int from, int to, RowBand& band) {
    std::vector<const std::uint8_t*> rows(std::size_t(band.capacity()));
    for (int y = from; y < to;) {
        const int count = std::min(band.capacity(), to - y);
        for (int i = 0; i < count; ++i) {
            const std::uint8_t* row = pixels + std::size_t(y + i) * stride;
            if (channels == 4) {
                compositeOnWhite(row, band.row(i), width);
                row = band.row(i);
            }
            rows[std::size_t(i)] = row;
        }
        sink.putRows(y, count, rows.data());
        y += count;
    }
}

void readStill(const std::vector<std::uint8_t>& bytes, const WebPBitstreamFeatures& features,
               RowFormat& format, RowSink& sink, bool backed, std::uint64_t backing) {
    const int width = format.width, height = format.height;
    const std::size_t channels = features.has_alpha ? 4 : 3;
    const std::uint64_t pixels = multiplyBytes(std::uint64_t(width), std::uint64_t(height));
    const std::uint64_t stride = std::uint64_t(width) * channels;
    const int bandRows = bandRowsFor(format.rowBytes(), height);
    // The file, the picture decoded, a band of rows over white; a lossless
    // file is decoded whole into the library's own ARGB first, a lossy one
    // through a few rows of macroblocks (and its alpha plane whole).
    std::uint64_t own = addBytes(bytes.size(), multiplyBytes(stride, std::uint64_t(height)));
    if (channels == 4) own = addBytes(own, multiplyBytes(format.rowBytes(), bandRows));
    if (features.format == 1)
        own = addBytes(addBytes(own, multiplyBytes(std::uint64_t(width), 1024)),
                       features.has_alpha ? pixels : 0);
    else
        own = addBytes(own, multiplyBytes(pixels, 4));
    own = addBytes(own, std::uint64_t(1) << 20);
    requireReadMemory(own, sink, format, backed, backing);

    std::vector<std::uint8_t> decoded(std::size_t(stride) * std::size_t(height));
    RowBand band(channels == 4 ? format.rowBytes() : 0, bandRows);
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config)) throw Error::webpNotSupported();
    config.options.use_threads = 1;
    config.output.colorspace = channels == 4 ? MODE_RGBA : MODE_RGB;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = decoded.data();
    config.output.u.RGBA.stride = int(stride);
    config.output.u.RGBA.size = decoded.size();
    const std::unique_ptr<WebPIDecoder, void (*)(WebPIDecoder*)> decoder(
        WebPIDecode(nullptr, 0, &config), WebPIDelete);
    if (!decoder) throw Error::outOfMemory();

    sink.start(format);
    int handed = 0;
    for (std::size_t fed = 0;;) {
        fed = std::min(bytes.size(), fed + FeedBytes);
        const VP8StatusCode status = WebPIUpdate(decoder.get(), bytes.data(), fed);
        if (status != VP8_STATUS_OK && status != VP8_STATUS_SUSPENDED) throw failureOf(status);
        int lastY = 0;
        if (WebPIDecGetRGB(decoder.get(), &lastY, nullptr, nullptr, nullptr) != nullptr &&
            lastY > handed) {
            handOn(sink, decoded.data(), stride, width, channels, handed, std::min(lastY, height),
                   band);
            handed = std::min(lastY, height);
        }
        if (status == VP8_STATUS_OK) break;
        if (fed == bytes.size()) {
            // The rows the file still holds, then white.
            sink.warn(Error::fileEndsEarly());
            std::fill(decoded.begin() + std::ptrdiff_t(std::size_t(handed) * stride), decoded.end(),
                      std::uint8_t(channels == 4 ? 0 : 0xFF));
            break;
        }
    }
    handOn(sink, decoded.data(), stride, width, channels, handed, height, band);
    sink.finish();
}

// The first frame on the animation's canvas, as a viewer shows it.
void readFirstFrame(const std::vector<std::uint8_t>& bytes, RowFormat& format, RowSink& sink,
                    bool backed, std::uint64_t backing) {
    const std::uint64_t canvas =
        multiplyBytes(multiplyBytes(std::uint64_t(format.width), std::uint64_t(format.height)), 4);
    // The file; the canvas and the one before it, and the frame as
    // decoded; a band of rows over white.
    std::uint64_t own = addBytes(bytes.size(), multiplyBytes(canvas, 3));
    own =
        addBytes(own, multiplyBytes(format.rowBytes(),
                                    std::uint64_t(bandRowsFor(format.rowBytes(), format.height))));
    requireReadMemory(addBytes(own, std::uint64_t(1) << 20), sink, format, backed, backing);

    WebPAnimDecoderOptions options;
    if (!WebPAnimDecoderOptionsInit(&options)) throw Error::webpNotSupported();
    options.color_mode = MODE_RGBA;
    options.use_threads = 1;
    const WebPData data{bytes.data(), bytes.size()};
    const std::unique_ptr<WebPAnimDecoder, void (*)(WebPAnimDecoder*)> decoder(
        WebPAnimDecoderNew(&data, &options), WebPAnimDecoderDelete);
    // The decoder takes only whole files.
    if (!decoder) throw Error::webpDamaged();
    std::uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!WebPAnimDecoderGetNext(decoder.get(), &pixels, &timestamp) || !pixels)
        throw Error::webpDamaged();
    RowBand band(format.rowBytes(), bandRowsFor(format.rowBytes(), format.height));
    sink.start(format);
    handOn(sink, pixels, std::size_t(format.width) * 4, format.width, 4, 0, format.height, band);
    sink.finish();
}

void decode(ByteInput& input, RowSink& sink) {
    const std::vector<std::uint8_t> bytes = fileBytes(input);
    WebPBitstreamFeatures features;
    const VP8StatusCode status = WebPGetFeatures(bytes.data(), bytes.size(), &features);
    if (status != VP8_STATUS_OK) throw failureOf(status);
    if (features.width <= 0 || features.height <= 0) throw Error::webpDamaged();
    const bool alpha = features.has_alpha || features.has_animation;
    RowFormat format{features.width,   features.height, alpha ? 32 : 24, RowLayout::Rgb24, {},
                     metadataOf(bytes)};
    const std::uint64_t backing = multiplyBytes(bytes.size(), webpMaxInflation);
    const bool backed =
        multiplyBytes(multiplyBytes(std::uint64_t(features.width), std::uint64_t(features.height)),
                      4) <= backing;
    if (features.has_animation)
        readFirstFrame(bytes, format, sink, backed, backing);
    else
        readStill(bytes, features, format, sink, backed, backing);
}

} // namespace

void readWebp(ByteInput& input, RowSink& sink) {
    outOfMemoryAsError([&] { decode(input, sink); });
}
