// WebP files made in the tests straight through libwebp's own encoder,
// muxer and animation encoder, so that the WebP reader is held to the
// library rather than to files of unknown origin; and the chunks a WebP
// file holds, read through libwebp's demuxer.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <map>
#include <string>
#include <vector>
#include <webp/decode.h>
#include <webp/demux.h>
#include <webp/encode.h>
#include <webp/mux.h>

namespace encoded {

// width * height RGBA pixels (4 bytes each, rows top first), lossless or
// lossy at quality.
inline QByteArray encodeWebp(int width, int height, const std::vector<std::uint8_t>& rgba,
                             bool lossless, float quality = 90) {
    std::uint8_t* out = nullptr;
    const std::size_t size =
        lossless ? WebPEncodeLosslessRGBA(rgba.data(), width, height, width * 4, &out)
                 : WebPEncodeRGBA(rgba.data(), width, height, width * 4, quality, &out);
    QByteArray file(reinterpret_cast<const char*>(out), qsizetype(size));
    WebPFree(out);
    return file;
}

// The file with these chunks ("ICCP", "EXIF", "XMP ") put around its
// picture by libwebp's muxer.
inline QByteArray withWebpChunks(const QByteArray& file,
                                 const std::map<std::string, QByteArray>& chunks) {
    WebPMux* mux = WebPMuxNew();
    const WebPData image{reinterpret_cast<const std::uint8_t*>(file.constData()),
                         std::size_t(file.size())};
    WebPMuxSetImage(mux, &image, 1);
    for (const auto& [name, bytes] : chunks) {
        const WebPData data{reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            std::size_t(bytes.size())};
        WebPMuxSetChunk(mux, name.c_str(), &data, 1);
    }
    WebPData out;
    WebPDataInit(&out);
    WebPMuxAssemble(mux, &out);
    QByteArray result(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size));
    WebPDataClear(&out);
    WebPMuxDelete(mux);
    return result;
}

// An animation of these frames (RGBA, the canvas's size), 100 ms each,
// lossless.
inline QByteArray animatedWebp(int width, int height,
                               const std::vector<std::vector<std::uint8_t>>& frames) {
    WebPAnimEncoderOptions options;
    WebPAnimEncoderOptionsInit(&options);
    WebPAnimEncoder* encoder = WebPAnimEncoderNew(width, height, &options);
    WebPConfig config;
    WebPConfigInit(&config);
    config.lossless = 1;
    int timestamp = 0;
    for (const auto& frame : frames) {
        WebPPicture picture;
        WebPPictureInit(&picture);
        picture.use_argb = 1;
        picture.width = width;
        picture.height = height;
        WebPPictureImportRGBA(&picture, frame.data(), width * 4);
        WebPAnimEncoderAdd(encoder, &picture, timestamp, &config);
        WebPPictureFree(&picture);
        timestamp += 100;
    }
    WebPAnimEncoderAdd(encoder, nullptr, timestamp, nullptr);
    WebPData out;
    WebPDataInit(&out);
    WebPAnimEncoderAssemble(encoder, &out);
    QByteArray result(reinterpret_cast<const char*>(out.bytes), qsizetype(out.size));
    WebPDataClear(&out);
    WebPAnimEncoderDelete(encoder);
    return result;
}

// The payload of a chunk of the file ("ICCP", "EXIF", "XMP ", "VP8 ",
// "VP8L"); empty where there is none.
inline QByteArray webpChunk(const QByteArray& file, const char* name) {
    const WebPData data{reinterpret_cast<const std::uint8_t*>(file.constData()),
                        std::size_t(file.size())};
    WebPDemuxer* demux = WebPDemux(&data);
    if (!demux) return {};
    QByteArray payload;
    WebPChunkIterator it;
    if (WebPDemuxGetChunk(demux, name, 1, &it))
        payload =
            QByteArray(reinterpret_cast<const char*>(it.chunk.bytes), qsizetype(it.chunk.size));
    WebPDemuxReleaseChunkIterator(&it);
    WebPDemuxDelete(demux);
    return payload;
}

// libwebp's own decode, RGBA; empty where it fails.
inline std::vector<std::uint8_t> decodeWebpRgba(const QByteArray& file, int* width, int* height) {
    std::uint8_t* pixels = WebPDecodeRGBA(reinterpret_cast<const std::uint8_t*>(file.constData()),
                                          std::size_t(file.size()), width, height);
    if (!pixels) return {};
    std::vector<std::uint8_t> rgba(pixels, pixels + std::size_t(*width) * std::size_t(*height) * 4);
    WebPFree(pixels);
    return rgba;
}

} // namespace encoded
