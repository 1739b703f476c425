// libwebp reports failures by return values and never jumps, so ordinary
// C++ owns its objects here.
#include "WebpWriter.h"

#include "ByteSink.h"
#include "Error.h"
#include "Memory.h"
#include "OutgoingMetadata.h"

#include <webp/encode.h>
#include <webp/mux.h>

namespace {

// libwebp's lossless effort, 0 to 9: 1 makes files within a few per cent of
// the default's (6) on edge pictures and photographs alike, in two thirds of
// its time and memory.
constexpr int LosslessEffort = 1;

struct EncodedFile {
    WebPMemoryWriter bytes;
    EncodedFile() { WebPMemoryWriterInit(&bytes); }
    ~EncodedFile() { WebPMemoryWriterClear(&bytes); }
};

struct Assembled {
    WebPData data;
    Assembled() { WebPDataInit(&data); }
    ~Assembled() { WebPDataClear(&data); }
};

Error encodingFailure(WebPEncodingError code) {
    if (code == VP8_ENC_ERROR_OUT_OF_MEMORY || code == VP8_ENC_ERROR_BITSTREAM_OUT_OF_MEMORY)
        return Error::outOfMemory();
    return Error::webpCannotEncode(int(code));
}

// The encoded picture with the metadata's chunks around it.
void assemble(const WebPMemoryWriter& encoded, const PictureMetadata& m, Assembled& out) {
    const std::unique_ptr<WebPMux, void (*)(WebPMux*)> mux(WebPMuxNew(), WebPMuxDelete);
    if (!mux) throw Error::outOfMemory();
    const WebPData image{encoded.mem, encoded.size};
    bool ok = WebPMuxSetImage(mux.get(), &image, 0) == WEBP_MUX_OK;
    if (ok && !m.icc.empty()) {
        const WebPData icc{m.icc.data(), m.icc.size()};
        ok = WebPMuxSetChunk(mux.get(), "ICCP", &icc, 0) == WEBP_MUX_OK;
    }
    if (ok && !m.exif.empty()) {
        const WebPData exif{m.exif.data(), m.exif.size()};
        ok = WebPMuxSetChunk(mux.get(), "EXIF", &exif, 0) == WEBP_MUX_OK;
    }
    if (ok && !m.xmp.empty()) {
        const WebPData xmp{reinterpret_cast<const std::uint8_t*>(m.xmp.data()), m.xmp.size()};
        ok = WebPMuxSetChunk(mux.get(), "XMP ", &xmp, 0) == WEBP_MUX_OK;
    }
    if (!ok || WebPMuxAssemble(mux.get(), &out.data) != WEBP_MUX_OK) throw Error::outOfMemory();
}

} // namespace

struct WebpPicture {
    WebPPicture picture;
    std::shared_ptr<const PictureMetadata> metadata;
    WebpPicture() { WebPPictureInit(&picture); }
    ~WebpPicture() { WebPPictureFree(&picture); }
};

WebpWriter::WebpWriter(ByteSink& sink, int quality) : sink_(sink), quality_(quality) {}

WebpWriter::~WebpWriter() = default;

// The picture as ARGB; then the encoder's own: for a lossless file about
// as much again for its transforms and hash chains and twice that for its
// choices of codes, for a lossy one the picture as YUV and a few rows of
// macroblocks; and the file, at most the size of the picture, twice where
// the metadata's chunks are put around it.
std::uint64_t WebpWriter::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    const std::uint64_t pixels =
        multiplyBytes(std::uint64_t(format.width), std::uint64_t(format.height));
    const std::uint64_t encoder =
        quality_ >= WebpLossless
            ? multiplyBytes(pixels, 12)
            : addBytes(multiplyBytes(pixels, 2), multiplyBytes(std::uint64_t(format.width), 2048));
    std::uint64_t total = addBytes(multiplyBytes(pixels, 4), encoder);
    total = addBytes(total, multiplyBytes(pixels, format.metadata ? 8 : 4));
    return addBytes(total, std::uint64_t(1) << 20);
}

void WebpWriter::start(const RowFormat& format) {
    picture_.reset();
    if (format.isEmpty()) return;
    if (format.layout != RowLayout::Rgb24) throw Error::invalidPixelFormat();
    if (format.width > WEBP_MAX_DIMENSION || format.height > WEBP_MAX_DIMENSION)
        throw Error::webpTooLarge(format.width, format.height, WEBP_MAX_DIMENSION);
    outOfMemoryAsError([&] { picture_ = std::make_unique<WebpPicture>(); });
    WebPPicture& p = picture_->picture;
    p.use_argb = 1;
    p.width = format.width;
    p.height = format.height;
    if (!WebPPictureAlloc(&p)) throw Error::outOfMemory();
    if (format.metadata) {
        auto m = std::make_shared<PictureMetadata>(
            outgoingMetadata(*format.metadata, MetadataCarrier::Webp));
        if (!m->exif.empty() || !m->icc.empty() || !m->xmp.empty()) picture_->metadata = m;
    }
}

void WebpWriter::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (!picture_) return;
    WebPPicture& p = picture_->picture;
    for (int i = 0; i < count; ++i) {
        const std::uint8_t* in = rows[i];
        std::uint32_t* out = p.argb + std::size_t(y + i) * std::size_t(p.argb_stride);
        for (int x = 0; x < p.width; ++x, in += 3)
            out[x] = 0xFF000000u | std::uint32_t(in[0]) << 16 | std::uint32_t(in[1]) << 8 | in[2];
    }
}

void WebpWriter::finish() {
    if (!picture_) return;
    WebPConfig config;
    const bool lossless = quality_ >= WebpLossless;
    if (!WebPConfigInit(&config) ||
        (lossless ? !WebPConfigLosslessPreset(&config, LosslessEffort) : false))
        throw Error::webpCannotEncode(-1);
    if (!lossless) config.quality = float(quality_);
    config.thread_level = 1;
    EncodedFile encoded;
    WebPPicture& p = picture_->picture;
    p.writer = WebPMemoryWrite;
    p.custom_ptr = &encoded.bytes;
    if (!WebPEncode(&config, &p)) throw encodingFailure(p.error_code);
    const std::shared_ptr<const PictureMetadata> metadata = picture_->metadata;
    // The pixels go before the file is put together.
    picture_.reset();
    if (!metadata) {
        sink_.write(encoded.bytes.mem, encoded.bytes.size);
        return;
    }
    Assembled file;
    assemble(encoded.bytes, *metadata, file);
    sink_.write(file.data.bytes, file.data.size);
}
