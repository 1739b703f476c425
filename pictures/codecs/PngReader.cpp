// The PNG reader. libpng's failures leave the steps by its jump
// (PngErrors.h, LibraryStep.h); the steps own nothing with a destructor,
// and ordinary C++ between them picks the transforms and hands the rows on.
#include "PngReader.h"

#include "ByteInput.h"
#include "Error.h"
#include "Memory.h"
#include "MetadataText.h"
#include "OnWhite.h"
#include "PngErrors.h"
#include "ReadMemory.h"
#include "Rows.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <png.h>
#include <string>
#include <string_view>
#include <vector>
#include <zlib.h>

namespace {

struct PngDecoder {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ByteCursor bytes;
    LibraryFailure failure;
    // Takes libpng's warnings after each step.
    RowSink* sink = nullptr;

    // For the steps.
    // Grey or palette rows without transparency, handed on as indices.
    bool indices = false;
    png_bytepp rows = nullptr;
    int count = 0;

    // The text chunks before the pixels, and what of their inflated bytes
    // is left to take.
    std::string xmp;
    std::vector<PictureMetadata::Text> texts;
    std::size_t textBytesLeft = 0;

    ~PngDecoder() { png_destroy_read_struct(&png, &info, nullptr); }
};

using Step = void (*)(PngDecoder&);

constexpr png_alloc_size_t PngChunkBytes = png_alloc_size_t(1) << 24;

void readBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* d = static_cast<PngDecoder*>(png_get_io_ptr(png));
    std::size_t got = 0;
    try {
        got = d->bytes.readSome(data, size);
    } catch (...) {
        d->failure.keepThrown();
        png_error(png, "read failed");
    }
    if (got != size) {
        d->failure.keepThrown(std::make_exception_ptr(Error::streamRead()));
        png_error(png, "file ends early");
    }
}

void run(PngDecoder& d, Step step) {
    runPngStep(d.png, d.failure, step, d);
    d.failure.passWarnings(*d.sink, [](int, const std::string& text) -> std::optional<Error> {
        return Error::pngWarning(text);
    });
}

// The chunks read besides the pixels' own: the rest are skipped unread, so
// that no histogram of a hostile file is ever taken in. The texts come
// through our own hands (textChunk()), inflated within a budget.
constexpr png_byte SkippedChunks[] = "sPLT\0hIST\0tIME\0bKGD\0cHRM\0gAMA\0"
                                     "sBIT\0sRGB\0oFFs\0pCAL\0sCAL";
constexpr png_byte TextChunks[] = "tEXt\0zTXt\0iTXt";
// The most the texts and the XMP of a file may inflate to, in all.
constexpr std::size_t TextBytes = std::size_t(16) << 20;
constexpr std::string_view XmpKeyword = "XML:com.adobe.xmp";

// A zlib stream inflated, at most `most` bytes of it; false when it is
// damaged or longer.
bool inflated(const png_byte* data, std::size_t size, std::size_t most, std::string& out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    char piece[16384];
    int result = Z_OK;
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef*>(piece);
        z.avail_out = sizeof piece;
        result = inflate(&z, Z_NO_FLUSH);
        const std::size_t got = sizeof piece - z.avail_out;
        if (got > most - out.size()) {
            result = Z_BUF_ERROR;
            break;
        }
        out.append(piece, got);
        if (result == Z_BUF_ERROR && z.avail_in == 0) break;
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

// A text chunk's keyword, text and kind taken in; the rest left alone.
void takeText(PngDecoder& d, const png_unknown_chunk& chunk) {
    const std::string_view name(reinterpret_cast<const char*>(chunk.name), 4);
    const char* bytes = reinterpret_cast<const char*>(chunk.data);
    const std::string_view all(bytes, chunk.size);
    const std::size_t keyEnd = all.find('\0');
    if (keyEnd == std::string_view::npos || keyEnd == 0 || keyEnd > 79) return;
    const std::string_view keyword = all.substr(0, keyEnd);
    std::string text;
    if (name == "tEXt") {
        text = metadata_text::fromLatin1(bytes + keyEnd + 1, chunk.size - keyEnd - 1);
    } else if (name == "zTXt") {
        if (chunk.size < keyEnd + 2 || all[keyEnd + 1] != 0) return;
        std::string latin1;
        if (!inflated(chunk.data + keyEnd + 2, chunk.size - keyEnd - 2, d.textBytesLeft, latin1))
            return;
        text = metadata_text::fromLatin1(latin1.data(), latin1.size());
    } else {
        // Keyword, compression flag and method, language, translated keyword.
        if (chunk.size < keyEnd + 3) return;
        const bool compressed = all[keyEnd + 1] != 0;
        const std::size_t languageEnd = all.find('\0', keyEnd + 3);
        const std::size_t translatedEnd =
            languageEnd == std::string_view::npos ? languageEnd : all.find('\0', languageEnd + 1);
        if (translatedEnd == std::string_view::npos) return;
        const std::size_t at = translatedEnd + 1;
        if (!compressed)
            text.assign(bytes + at, chunk.size - at);
        else if (all[keyEnd + 2] != 0 ||
                 !inflated(chunk.data + at, chunk.size - at, d.textBytesLeft, text))
            return;
        if (!metadata_text::isUtf8(text)) return;
    }
    if (text.size() > d.textBytesLeft) return;
    d.textBytesLeft -= text.size();
    if (keyword == XmpKeyword) {
        if (name == "iTXt" && d.xmp.empty()) d.xmp = std::move(text);
        return;
    }
    d.texts.push_back({metadata_text::fromLatin1(keyword.data(), keyword.size()), std::move(text)});
}

// libpng's call for each text chunk, inside its own frames: nothing may
// leave it but its return.
int textChunk(png_structp png, png_unknown_chunkp chunk) {
    auto* d = static_cast<PngDecoder*>(png_get_user_chunk_ptr(png));
    try {
        if (chunk && chunk->data) takeText(*d, *chunk);
    } catch (...) {
        // A text that cannot be had is left out, as a damaged one is.
    }
    return 1;
}

void headerStep(PngDecoder& d) {
    png_set_read_fn(d.png, &d, readBytes);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, nullptr, 0);
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_NEVER, SkippedChunks,
                                int(sizeof SkippedChunks / 5));
    png_set_keep_unknown_chunks(d.png, PNG_HANDLE_CHUNK_ALWAYS, TextChunks,
                                int(sizeof TextChunks / 5));
    d.textBytesLeft = TextBytes;
    png_set_read_user_chunk_fn(d.png, &d, textChunk);
    // A chunk's contents, inflated, may take no more than this: an ICC
    // profile larger than JPEG's markers can hold (255 of 65519 bytes) is
    // refused rather than taken on a header's word.
    png_set_chunk_malloc_max(d.png, PngChunkBytes);
    // Ancillary chunks with a bad CRC are dropped rather than fatal, as
    // libpng does by default; a damaged profile is a warning, not a stop.
    png_set_benign_errors(d.png, 1);
    // libpng's own guard against huge pictures (1,000,000 pixels a side)
    // would refuse what the writer makes; the memory a picture's size
    // calls for is asked for before its rows are taken, whatever the size.
    png_set_user_limits(d.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_read_info(d.png, d.info);
}

void transformStep(PngDecoder& d) {
    // Indices are only unpacked to a byte a pixel: no transform widens them
    // further in libpng's buffers.
    if (d.indices) {
        png_set_packing(d.png);
    } else {
        png_set_expand(d.png);
        png_set_scale_16(d.png);
        png_set_gray_to_rgb(d.png);
    }
    if (png_get_interlace_type(d.png, d.info) != PNG_INTERLACE_NONE)
        png_set_interlace_handling(d.png);
    png_read_update_info(d.png, d.info);
}

void rowsStep(PngDecoder& d) {
    png_read_rows(d.png, d.rows, nullptr, png_uint_32(d.count));
}

void imageStep(PngDecoder& d) {
    png_read_image(d.png, d.rows);
}

std::shared_ptr<const PictureMetadata> metadataOf(PngDecoder& d) {
    auto metadata = std::make_shared<PictureMetadata>();
    png_charp name = nullptr;
    int compression = 0;
    png_bytep profile = nullptr;
    png_uint_32 profileBytes = 0;
    if (png_get_iCCP(d.png, d.info, &name, &compression, &profile, &profileBytes) != 0 && profile &&
        profileBytes > 0)
        metadata->icc.assign(profile, profile + profileBytes);
    png_bytep exif = nullptr;
    png_uint_32 exifBytes = 0;
    if (png_get_eXIf_1(d.png, d.info, &exifBytes, &exif) != 0 && exif && exifBytes > 0)
        metadata->exif.assign(exif, exif + exifBytes);
    metadata->xmp = std::move(d.xmp);
    metadata->texts = std::move(d.texts);
    png_uint_32 x = 0, y = 0;
    int unit = 0;
    if (png_get_pHYs(d.png, d.info, &x, &y, &unit) != 0 && unit == PNG_RESOLUTION_METER && x > 0 &&
        y > 0) {
        metadata->unit = PictureMetadata::Unit::Metre;
        metadata->xResolution = x;
        metadata->yResolution = y;
    }
    if (metadata->isEmpty()) return nullptr;
    return metadata;
}

// The file's own bits per pixel.
int fileBits(int colorType, int bitDepth) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2 * bitDepth;
    case PNG_COLOR_TYPE_RGB:
        return 3 * bitDepth;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4 * bitDepth;
    default:
        return bitDepth;
    }
}

void decode(PngDecoder& d, RowSink& sink) {
    run(d, headerStep);
    png_uint_32 width = 0, height = 0;
    int bitDepth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(d.png, d.info, &width, &height, &bitDepth, &colorType, &interlace, nullptr,
                 nullptr);
    const std::uint64_t fileRowBytes =
        (std::uint64_t(width) * std::uint64_t(fileBits(colorType, bitDepth)) + 7) / 8 + 1;
    RowFormat format{int(width),       int(height), fileBits(colorType, bitDepth),
                     RowLayout::Rgb24, {},          metadataOf(d)};
    // A palette picture, or one of grey levels of up to 8 bits, without
    // transparency goes on as indices (the greys as a palette of their
    // levels, scaled to 8 bits as libpng scales them), each a byte: its
    // rows are a third of the colours' in libpng's buffers and the band,
    // and the colours are made where the rows go, in spans where they are
    // wide.
    const bool transparent =
        (colorType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(d.png, d.info, PNG_INFO_tRNS) != 0;
    d.indices = !transparent && (colorType == PNG_COLOR_TYPE_PALETTE ||
                                 (colorType == PNG_COLOR_TYPE_GRAY && bitDepth <= 8));
    if (d.indices) {
        format.layout = RowLayout::Indexed8;
        if (colorType == PNG_COLOR_TYPE_GRAY) {
            const int levels = 1 << bitDepth;
            for (int i = 0; i < levels; ++i) {
                const auto v = std::uint8_t(i * 255 / (levels - 1));
                format.palette.push_back({v, v, v});
            }
        } else {
            png_colorp palette = nullptr;
            int entries = 0;
            if (png_get_PLTE(d.png, d.info, &palette, &entries) != 0 && palette)
                for (int i = 0; i < entries; ++i)
                    format.palette.push_back({palette[i].red, palette[i].green, palette[i].blue});
        }
    }
    const std::uint64_t backing = multiplyBytes(d.bytes.size(), pngMaxInflation);
    const bool backed = multiplyBytes(fileRowBytes, height) <= backing;
    // The rows the reader hands on at once, of this many channels: the
    // whole picture when interlaced.
    const bool interlaced = interlace != PNG_INTERLACE_NONE;
    const auto bandRowsOf = [&](std::size_t channels) {
        return interlaced ? int(height) : bandRowsFor(std::uint64_t(width) * channels, int(height));
    };
    // What the reader takes for rows of this many channels: libpng holds
    // two rows (the row above the one being filtered, and that row) of the
    // pixels its transforms make, 16-bit samples before they are scaled,
    // zlib its window; then the band, and a band of composited rows for a
    // picture with alpha. Each of them must be backed by the file on its
    // own.
    const std::uint64_t sampleBytes = bitDepth == 16 ? 2 : 1;
    const auto ownFor = [&](std::size_t channels) {
        const std::uint64_t buffers[] = {
            multiplyBytes(addBytes(multiplyBytes(std::uint64_t(width), channels * sampleBytes), 48),
                          2),
            multiplyBytes(std::uint64_t(width) * channels, std::uint64_t(bandRowsOf(channels))),
            channels == 4
                ? multiplyBytes(format.rowBytes(),
                                std::uint64_t(bandRowsFor(format.rowBytes(), int(height))))
                : 0};
        std::uint64_t own = std::uint64_t(1) << 20;
        for (const std::uint64_t bytes : buffers) {
            requireBacked(bytes, backing);
            own = addBytes(own, bytes);
        }
        return own;
    };
    // libpng takes its rows as it sets up the transforms: the memory is
    // asked for first, for the channels they make (alpha where the file has
    // it or a transparent colour), and again should they make others.
    const std::size_t foreseen = d.indices ? 1 : transparent ? 4 : 3;
    requireReadMemory(ownFor(foreseen), sink, format, backed, backing);
    run(d, transformStep);
    const std::size_t channels = png_get_channels(d.png, d.info);
    if (channels != foreseen) requireReadMemory(ownFor(channels), sink, format, backed, backing);
    const bool alpha = channels == 4;
    const std::uint64_t decodedRowBytes = std::uint64_t(width) * channels;
    const int bandRows = bandRowsOf(channels);

    RowBand band(std::size_t(decodedRowBytes), bandRows);
    RowBand composited(alpha ? format.rowBytes() : 0,
                       alpha ? bandRowsFor(format.rowBytes(), int(height)) : 0);
    std::vector<png_bytep> pointers(static_cast<std::size_t>(bandRows));
    for (int i = 0; i < bandRows; ++i)
        pointers[std::size_t(i)] = band.row(i);
    d.rows = pointers.data();

    const auto handOn = [&](int y, int count, int first) {
        if (!alpha) {
            sink.putRows(y, count, band.rows() + first);
            return;
        }
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, composited.capacity());
            for (int i = 0; i < n; ++i)
                compositeOnWhite(band.row(first + done + i), composited.row(i), int(width));
            sink.putRows(y + done, n, composited.rows());
            done += n;
        }
    };

    sink.start(format);
    if (interlaced) {
        run(d, imageStep);
        handOn(0, int(height), 0);
    } else {
        for (int y = 0; y < int(height);) {
            d.count = std::min(bandRows, int(height) - y);
            run(d, rowsStep);
            handOn(y, d.count, 0);
            y += d.count;
        }
    }
    // png_read_end is left out, as the JPEG reader leaves out its finish:
    // every row is in, and what follows cannot change the picture.
    sink.finish();
}

} // namespace

void readPng(ByteInput& input, RowSink& sink) {
    outOfMemoryAsError([&] {
        // libpng reads a chunk's contents a byte at a time.
        BufferedInput buffered(input);
        PngDecoder d;
        d.bytes = ByteCursor(buffered);
        d.sink = &sink;
        d.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &d.failure, pngFailed, pngWarned);
        if (d.png) d.info = png_create_info_struct(d.png);
        if (!d.png || !d.info) throw Error::outOfMemory();
        decode(d, sink);
    });
}
