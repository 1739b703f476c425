// The TIFF reader. libtiff reads through our own client functions, which
// take their bytes from the ByteInput, and reports failures through the
// handlers of TiffClient.h; every libtiff call's result is checked, since
// the library returns rather than jumps.
#include "TiffReader.h"

#include "ByteInput.h"
#include "Error.h"
#include "ExifBlock.h"
#include "Memory.h"
#include "ReadMemory.h"
#include "Rows.h"
#include "TiffClient.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {

struct TiffSource {
    ByteCursor bytes;
    // libtiff's first message, its warnings, and what the input threw.
    LibraryFailure failure;
};

// libtiff's warnings so far, to the sink.
void passWarnings(TiffSource& s, RowSink& sink) {
    s.failure.passWarnings(sink, [](int, const std::string& text) -> std::optional<Error> {
        return Error::tiffWarning(text);
    });
}

tmsize_t readProc(thandle_t handle, void* buffer, tmsize_t size) {
    auto* s = static_cast<TiffSource*>(handle);
    if (size <= 0) return 0;
    try {
        return tmsize_t(s->bytes.readSome(buffer, std::size_t(size)));
    } catch (...) {
        s->failure.keepThrown();
        return -1;
    }
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) {
    return -1;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    auto* s = static_cast<TiffSource*>(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = s->bytes.position();
    if (whence == SEEK_END) base = s->bytes.size();
    s->bytes.seek(addBytes(base, offset));
    return s->bytes.position();
}

toff_t sizeProc(thandle_t handle) {
    return static_cast<TiffSource*>(handle)->bytes.size();
}

struct OpenTiff {
    TIFF* tiff = nullptr;
    ~OpenTiff() {
        if (tiff) TIFFClose(tiff);
    }
};

// The program's error for a failed libtiff call.
[[noreturn]] void fail(TiffSource& s) {
    s.failure.raise([](const std::string& text) { return tiffError(text, Error::tiffUnreadable); });
}

std::string compressionName(std::uint16_t compression) {
    const TIFFCodec* codec = TIFFFindCODEC(compression);
    if (codec && codec->name) return codec->name;
    return std::to_string(compression);
}

std::string photometricName(std::uint16_t photometric) {
    switch (photometric) {
    case PHOTOMETRIC_MASK:
        return "transparency mask";
    case PHOTOMETRIC_SEPARATED:
        return "separated (CMYK)";
    case PHOTOMETRIC_YCBCR:
        return "YCbCr without JPEG compression";
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
        return "L*a*b*";
    case PHOTOMETRIC_LOGL:
    case PHOTOMETRIC_LOGLUV:
        return "LogLuv";
    case PHOTOMETRIC_CFA:
        return "colour filter array";
    default:
        return std::to_string(photometric);
    }
}

bool taken(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_JPEG:
        return true;
    default:
        return false;
    }
}

// How a row of the file becomes a row of Rgb24 pixels.
struct Layout {
    enum class Kind { Grey, Palette, Rgb } kind = Kind::Rgb;
    int bits = 8;
    int samples = 3;
    bool whiteIsZero = false;
    enum class Alpha { None, Associated, Unassociated } alpha = Alpha::None;
    // The palette, as 8-bit colours.
    std::vector<PaletteColor> palette;
};

// Sample i of a row of samples of this many bits (16-bit samples are in
// the machine's order, as libtiff hands them), scaled to 0..255.
inline unsigned sampleAt(const std::uint8_t* row, std::size_t i, int bits) {
    switch (bits) {
    case 8:
        return row[i];
    case 16: {
        std::uint16_t v;
        __builtin_memcpy(&v, row + 2 * i, 2);
        return (unsigned(v) * 255 + 32767) / 65535;
    }
    default: {
        const std::size_t bit = i * std::size_t(bits);
        const unsigned max = (1u << bits) - 1;
        const unsigned v = (row[bit / 8] >> (8 - bits - int(bit % 8))) & max;
        return v * 255 / max;
    }
    }
}

// The raw value, for palette indices.
inline unsigned indexAt(const std::uint8_t* row, std::size_t i, int bits) {
    if (bits == 8) return row[i];
    const std::size_t bit = i * std::size_t(bits);
    return (row[bit / 8] >> (8 - bits - int(bit % 8))) & ((1u << bits) - 1);
}

void convertRow(const Layout& l, const std::uint8_t* in, std::uint8_t* out, int width) {
    if (l.kind == Layout::Kind::Rgb && l.bits == 8 && l.samples == 3) {
        std::copy(in, in + std::size_t(width) * 3, out);
        return;
    }
    for (int x = 0; x < width; ++x, out += 3) {
        const std::size_t first = std::size_t(x) * std::size_t(l.samples);
        unsigned c[3];
        if (l.kind == Layout::Kind::Palette) {
            const PaletteColor& p = l.palette[indexAt(in, first, l.bits)];
            c[0] = p.red;
            c[1] = p.green;
            c[2] = p.blue;
        } else if (l.kind == Layout::Kind::Grey) {
            unsigned v = sampleAt(in, first, l.bits);
            if (l.whiteIsZero) v = 255 - v;
            c[0] = c[1] = c[2] = v;
        } else {
            for (int k = 0; k < 3; ++k)
                c[k] = sampleAt(in, first + std::size_t(k), l.bits);
        }
        const int colours = l.kind == Layout::Kind::Rgb ? 3 : 1;
        if (l.alpha != Layout::Alpha::None) {
            const unsigned a = sampleAt(in, first + std::size_t(colours), l.bits);
            for (unsigned& v : c)
                v = l.alpha == Layout::Alpha::Associated ? std::min(255u, v + 255 - a)
                                                         : (v * a + 255 * (255 - a) + 127) / 255;
        }
        out[0] = std::uint8_t(c[0]);
        out[1] = std::uint8_t(c[1]);
        out[2] = std::uint8_t(c[2]);
    }
}

// Checks the directory and says how its rows are read.
Layout layoutOf(TIFF* tif, TiffSource& s) {
    std::uint16_t compression = COMPRESSION_NONE, photometric = 0, bits = 1, samples = 1,
                  planar = PLANARCONFIG_CONTIG, sampleFormat = SAMPLEFORMAT_UINT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric))
        throw Error::tiffNotSupported("picture without a colour space");
    if (!taken(compression))
        throw Error::tiffNotSupported("compression " + compressionName(compression));
    if (sampleFormat != SAMPLEFORMAT_UINT)
        throw Error::tiffNotSupported(sampleFormat == SAMPLEFORMAT_IEEEFP
                                          ? "sample format floating point"
                                          : "sample format " + std::to_string(sampleFormat));

    Layout l;
    int colours = 1;
    switch (photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
        l.kind = Layout::Kind::Grey;
        l.whiteIsZero = photometric == PHOTOMETRIC_MINISWHITE;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16)
            throw Error::tiffNotSupported("grey of " + std::to_string(bits) + " bits per sample");
        break;
    case PHOTOMETRIC_PALETTE:
        l.kind = Layout::Kind::Palette;
        if (bits != 1 && bits != 2 && bits != 4 && bits != 8)
            throw Error::tiffNotSupported("palette of " + std::to_string(bits) + " bits");
        break;
    case PHOTOMETRIC_YCBCR:
        if (compression != COMPRESSION_JPEG)
            throw Error::tiffNotSupported("colour space " + photometricName(photometric));
        // libjpeg turns the samples into RGB.
        if (!TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB)) fail(s);
        [[fallthrough]];
    case PHOTOMETRIC_RGB:
        l.kind = Layout::Kind::Rgb;
        colours = 3;
        if (bits != 8 && bits != 16)
            throw Error::tiffNotSupported("RGB of " + std::to_string(bits) + " bits per sample");
        break;
    default:
        throw Error::tiffNotSupported("colour space " + photometricName(photometric));
    }
    if (samples < colours)
        throw Error::tiffNotSupported(std::to_string(samples) + "-sample " +
                                      (colours == 3 ? "RGB" : "grey"));
    if (planar == PLANARCONFIG_SEPARATE && samples > 1)
        throw Error::tiffNotSupported("layout of separate colour planes");
    if (compression == COMPRESSION_JPEG && bits != 8)
        throw Error::tiffNotSupported("JPEG of " + std::to_string(bits) + " bits per sample");
    l.bits = bits;
    l.samples = samples;

    std::uint16_t extraCount = 0;
    std::uint16_t* extra = nullptr;
    if (samples > colours && TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) &&
        extraCount > 0 && extra) {
        if (extra[0] == EXTRASAMPLE_ASSOCALPHA) l.alpha = Layout::Alpha::Associated;
        if (extra[0] == EXTRASAMPLE_UNASSALPHA) l.alpha = Layout::Alpha::Unassociated;
    }
    if (l.kind == Layout::Kind::Palette) {
        std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
            throw Error::tiffWithoutColourMap();
        const std::size_t n = std::size_t(1) << bits;
        // Some writers put 8-bit values in the 16-bit table.
        bool eightBit = true;
        for (std::size_t i = 0; i < n; ++i)
            if (red[i] > 255 || green[i] > 255 || blue[i] > 255) eightBit = false;
        const int shift = eightBit ? 0 : 8;
        l.palette.resize(n);
        for (std::size_t i = 0; i < n; ++i)
            l.palette[i] = {std::uint8_t(red[i] >> shift), std::uint8_t(green[i] >> shift),
                            std::uint8_t(blue[i] >> shift)};
    }
    return l;
}

// The most bytes of XMP or IPTC the reader takes from a file.
constexpr std::size_t MaxPacketBytes = std::size_t(16) << 20;

std::shared_ptr<const PictureMetadata> metadataOf(TIFF* tif, ByteInput& input) {
    auto metadata = std::make_shared<PictureMetadata>();
    std::uint32_t iccBytes = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccBytes, &icc) && icc && iccBytes > 0) {
        const auto* bytes = static_cast<const std::uint8_t*>(icc);
        metadata->icc.assign(bytes, bytes + iccBytes);
    }
    float x = 0, y = 0;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &x) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &y) &&
        x > 0 && y > 0 && (unit == RESUNIT_INCH || unit == RESUNIT_CENTIMETER)) {
        metadata->unit =
            unit == RESUNIT_INCH ? PictureMetadata::Unit::Inch : PictureMetadata::Unit::Centimetre;
        metadata->xResolution = x;
        metadata->yResolution = y;
    }
    // The EXIF block is made from the file's own directories, the XMP and
    // IPTC are read as the file holds them; a BigTIFF's are of another form
    // and stay behind.
    if (!TIFFIsBigTIFF(tif)) {
        exif::Directories directories = exif::readTiffDirectories(input);
        // The resolution travels on its own; the block keeps the rest.
        std::erase_if(directories.main, [](const exif::Entry& e) {
            return e.tag == exif::XResolutionTag || e.tag == exif::YResolutionTag ||
                   e.tag == exif::ResolutionUnitTag;
        });
        metadata->exif = exif::makeBlock(directories);
        const std::vector<std::uint8_t> xmp =
            exif::firstDirectoryBytes(input, TIFFTAG_XMLPACKET, MaxPacketBytes);
        metadata->xmp.assign(xmp.begin(), xmp.end());
        metadata->iptc = exif::firstDirectoryBytes(input, TIFFTAG_RICHTIFFIPTC, MaxPacketBytes);
    }
    if (metadata->isEmpty()) return nullptr;
    return metadata;
}

// What a file's strips (or tiles) back: whether each holds its decoded
// bytes in bytes of its own, and what they can hold in all. Bytes two
// strips share belong to the one that starts first: a stream that every
// strip points at backs one strip, not all of them.
struct StripBacking {
    bool each = false;
    std::uint64_t bytes = 0;
};

StripBacking stripBacking(TIFF* tif, std::uint64_t fileSize, std::uint64_t ratio,
                          std::uint32_t height, bool tiled) {
    StripBacking backing;
    const std::uint64_t count = tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif);
    // Each strip takes at least 4 bytes of the file where its place and
    // length are stored: a count beyond that was never in the file.
    if (count == 0 || count > fileSize / 4) return backing;
    std::uint32_t rowsPerStrip = height;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::clamp<std::uint32_t>(rowsPerStrip, 1, height);
    struct Piece {
        std::uint64_t start, end, decoded;
    };
    std::vector<Piece> pieces(static_cast<std::size_t>(count));
    for (std::uint32_t i = 0; i < std::uint32_t(count); ++i) {
        const std::uint64_t offset = TIFFGetStrileOffset(tif, i);
        const std::uint64_t stored = TIFFGetStrileByteCount(tif, i);
        std::uint64_t decoded = 0;
        if (tiled) {
            decoded = TIFFTileSize64(tif);
        } else {
            const std::uint64_t first = std::uint64_t(i) * rowsPerStrip;
            const std::uint64_t rows =
                first < height ? std::min<std::uint64_t>(rowsPerStrip, height - first) : 0;
            decoded = TIFFVStripSize64(tif, std::uint32_t(rows));
        }
        pieces[i] = {std::min(offset, fileSize), std::min(addBytes(offset, stored), fileSize),
                     decoded};
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const Piece& a, const Piece& b) { return a.start < b.start; });
    backing.each = true;
    std::uint64_t reached = 0;
    for (const Piece& p : pieces) {
        const std::uint64_t from = std::max(p.start, reached);
        const std::uint64_t own = p.end > from ? p.end - from : 0;
        reached = std::max(reached, p.end);
        const std::uint64_t held = multiplyBytes(own, ratio);
        if (p.decoded > held) backing.each = false;
        backing.bytes = addBytes(backing.bytes, held);
    }
    return backing;
}

void decode(TIFF* tif, TiffSource& s, RowSink& sink) {
    std::uint32_t width = 0, height = 0;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height);
    if (width == 0 || height == 0) throw Error::tiffWithoutPixels();
    if (width > std::uint32_t(INT_MAX) || height > std::uint32_t(INT_MAX))
        throw Error::outOfMemory();
    std::uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const Layout layout = layoutOf(tif, s);
    const bool tiled = TIFFIsTiled(tif) != 0;

    std::uint16_t fileBits = 1, fileSamples = 1;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &fileBits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &fileSamples);
    RowFormat format{int(width),       int(height), int(fileBits) * int(fileSamples),
                     RowLayout::Rgb24, {},          metadataOf(tif, s.bytes.input())};
    passWarnings(s, sink);

    // A row of the file's samples, as libtiff hands it.
    const std::uint64_t rowBits = multiplyBytes(multiplyBytes(width, std::uint64_t(layout.samples)),
                                                std::uint64_t(layout.bits));
    const std::uint64_t fileRowBytes = (rowBits + 7) / 8;
    std::uint32_t tileWidth = 0, tileHeight = 0;
    std::uint64_t tileBytes = 0, tilesAcross = 0;
    if (tiled) {
        TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
        tileBytes = TIFFTileSize64(tif);
        if (tileWidth == 0 || tileHeight == 0 || tileBytes == 0) fail(s);
        tilesAcross = (std::uint64_t(width) + tileWidth - 1) / tileWidth;
    }
    // A row wider than a span goes on in spans where the sinks take them:
    // a span at a time is converted, not a band of rows. Spans start on
    // whole bytes of the file's row, RowSpanPixels being a multiple of 8.
    const bool spans = format.width > RowSpanPixels && sink.takesSpans(format);
    const int bandRows = spans ? 1 : bandRowsFor(format.rowBytes(), int(height));
    const std::size_t bandBytes = spans ? 3 * std::size_t(RowSpanPixels) : format.rowBytes();
    // A row in the file's form (libtiff's own count of its bytes, should it
    // differ), and a row of tiles for a tiled file.
    const std::uint64_t rowBytes =
        std::max<std::uint64_t>(fileRowBytes, tiled ? 0 : TIFFScanlineSize64(tif)) + 8;
    // Those, a band of converted rows, and libtiff's compressed strip or
    // tile and its codec's state.
    std::uint64_t own = multiplyBytes(bandBytes, std::uint64_t(bandRows));
    own = addBytes(own, rowBytes);
    if (tiled) own = addBytes(own, multiplyBytes(tileBytes, tilesAcross));
    own = addBytes(own, std::uint64_t(1) << 20);
    own = addBytes(
        own, std::min<std::uint64_t>(s.bytes.size(), tiled ? tileBytes : TIFFStripSize64(tif)));
    const StripBacking backing =
        stripBacking(tif, s.bytes.size(), tiffMaxInflation(compression), height, tiled);
    requireBacked(rowBytes, backing.bytes);
    requireBacked(multiplyBytes(bandBytes, std::uint64_t(bandRows)), backing.bytes);
    if (tiled) requireBacked(multiplyBytes(tileBytes, tilesAcross), backing.bytes);
    requireReadMemory(own, sink, format, backing.each, backing.bytes);

    RowBand band(bandBytes, bandRows);
    std::vector<std::uint8_t> row(static_cast<std::size_t>(rowBytes));
    std::vector<std::uint8_t> tiles(tiled ? std::size_t(tileBytes * tilesAcross) : 0);
    const std::uint64_t tileRowBytes = tiled ? TIFFTileRowSize64(tif) : 0;
    if (tiled && tileRowBytes * tileHeight > tileBytes) fail(s);
    // Bytes of a tile's row that fall inside the picture, where each tile
    // starts in the row: a tile is a multiple of 16 pixels wide, so it
    // starts on a whole byte.
    const std::uint64_t bitsPerPixel = std::uint64_t(layout.samples) * std::uint64_t(layout.bits);

    sink.start(format);
    for (int y = 0; y < int(height);) {
        const int n = std::min(bandRows, int(height) - y);
        for (int i = 0; i < n; ++i) {
            const std::uint32_t fileRow = std::uint32_t(y + i);
            if (!tiled) {
                if (TIFFReadScanline(tif, row.data(), fileRow, 0) < 0) fail(s);
            } else {
                const std::uint32_t inTile = fileRow % tileHeight;
                if (inTile == 0) {
                    for (std::uint64_t t = 0; t < tilesAcross; ++t)
                        if (TIFFReadTile(tif, tiles.data() + t * tileBytes,
                                         std::uint32_t(t * tileWidth), fileRow, 0, 0) < 0)
                            fail(s);
                }
                for (std::uint64_t t = 0; t < tilesAcross; ++t) {
                    const std::uint64_t firstPixel = t * tileWidth;
                    const std::uint64_t pixels =
                        std::min<std::uint64_t>(tileWidth, width - firstPixel);
                    const std::uint64_t start = firstPixel * bitsPerPixel / 8;
                    const std::uint64_t bytes = (pixels * bitsPerPixel + 7) / 8;
                    const std::uint8_t* from = tiles.data() + t * tileBytes + inTile * tileRowBytes;
                    std::copy(from, from + bytes, row.begin() + std::ptrdiff_t(start));
                }
            }
            if (spans) continue;
            convertRow(layout, row.data(), band.row(i), int(width));
        }
        passWarnings(s, sink);
        if (spans) {
            for (int x = 0; x < int(width); x += RowSpanPixels) {
                const int count = std::min(RowSpanPixels, int(width) - x);
                convertRow(layout, row.data() + std::uint64_t(x) * bitsPerPixel / 8, band.row(0),
                           count);
                sink.putSpan({y, x, count, int(width), 3, band.row(0)});
            }
        } else {
            sink.putRows(y, n, band.rows());
        }
        y += n;
    }
    sink.finish();
}

} // namespace

std::uint64_t tiffMaxInflation(std::uint16_t compression) {
    switch (compression) {
    case COMPRESSION_NONE:
        return 2;
    case COMPRESSION_PACKBITS:
        return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 1032;
    default:
        return 4096;
    }
}

void readTiff(ByteInput& input, RowSink& sink) {
    outOfMemoryAsError([&] {
        // libtiff reads a directory an entry at a time.
        BufferedInput buffered(input);
        TiffSource source;
        source.bytes = ByteCursor(buffered);
        const TiffOpenOptions options(source.failure);
        // libtiff's own allocations (tag arrays, strips) stay under what a
        // header's word alone may buy, and a little more.
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(4 * UnbackedClaimBytes));
        OpenTiff open;
        open.tiff = TIFFClientOpenExt("TIFF", "rm", &source, readProc, writeProc, seekProc,
                                      tiffClose, sizeProc, tiffMap, tiffUnmap, options.get());
        if (!open.tiff) fail(source);
        decode(open.tiff, source, sink);
    });
}
