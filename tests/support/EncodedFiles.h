// PNG and TIFF files made in the tests straight through libpng and
// libtiff, of every kind the readers take and with the metadata the
// writers carry, so that a reader is held to the libraries' own encoders
// rather than to files of unknown origin (JPEG files come from libjpeg's
// own encoder in ReadTestSupport.h); and what a JPEG's or PNG's metadata
// says, read through the libraries.
#pragma once

#include "FileBytes.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <optional>
#include <png.h>
#include <string>
#include <tiffio.h>
#include <vector>
#include <zlib.h>

namespace encoded {

// ---- PNG by hand ------------------------------------------------------------

// For files libpng's own writer would not make (a profile larger than it
// takes, a side of tens of millions of pixels): the signature, chunks and
// zlib streams put together by hand.
inline const QByteArray PngSignature("\x89PNG\r\n\x1a\n", 8);

// One chunk: the length of data, its type, data, and the CRC of type and data.
inline QByteArray pngChunk(const char* type, const QByteArray& data) {
    QByteArray chunk;
    appendBig32(chunk, std::uint32_t(data.size()));
    const QByteArray body = QByteArray(type, 4) + data;
    chunk.append(body);
    appendBig32(chunk, std::uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()),
                                           uInt(body.size()))));
    return chunk;
}

// bytes as a zlib stream at its best compression, as IDAT and iCCP hold them.
inline QByteArray deflated(const QByteArray& bytes) {
    uLongf size = compressBound(uLong(bytes.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size,
              reinterpret_cast<const Bytef*>(bytes.constData()), uLong(bytes.size()), 9);
    out.resize(qsizetype(size));
    return out;
}

// ---- metadata ---------------------------------------------------------------

// A small ICC profile that libpng takes for an RGB picture: the header with
// its length, 'acsp', a display class, RGB data and an XYZ connection
// space, one tag, the white point, and 256 bytes that do not compress (libpng
// takes no iCCP chunk of fewer than 92 bytes); the description byte tells
// profiles apart.
inline QByteArray iccProfile(char description = 'A') {
    QByteArray p(164 + 256, '\0');
    std::uint32_t noise = 2463534242u;
    for (int i = 164; i < p.size(); ++i) {
        noise ^= noise << 13, noise ^= noise >> 17, noise ^= noise << 5;
        p[i] = char(noise);
    }
    putBig32(p, 0, std::uint32_t(p.size()));
    std::memcpy(p.data() + 4, "none", 4);
    putBig32(p, 8, 0x02100000);
    std::memcpy(p.data() + 12, "mntr", 4);
    std::memcpy(p.data() + 16, "RGB ", 4);
    std::memcpy(p.data() + 20, "XYZ ", 4);
    std::memcpy(p.data() + 36, "acsp", 4);
    // The connection space's white point, D50.
    putBig32(p, 68, 0x0000F6D6);
    putBig32(p, 72, 0x00010000);
    putBig32(p, 76, 0x0000D32D);
    p[100] = description;
    putBig32(p, 128, 1);
    std::memcpy(p.data() + 132, "wtpt", 4);
    putBig32(p, 136, 144);
    putBig32(p, 140, 20);
    std::memcpy(p.data() + 144, "XYZ ", 4);
    putBig32(p, 152, 0x0000F6D6);
    putBig32(p, 156, 0x00010000);
    putBig32(p, 160, 0x0000D32D);
    return p;
}

// An EXIF block in big-endian order, as many cameras write it: the first
// directory with the orientation and the maker, the EXIF directory with the
// time taken and an exposure of 1/250 s.
inline QByteArray exifBlock(std::uint16_t orientation = 6) {
    QByteArray b;
    const auto u16 = [&b](std::uint16_t v) { appendBig16(b, v); };
    const auto u32 = [&b](std::uint32_t v) { appendBig32(b, v); };
    const QByteArray make("Velmora\0", 8);
    const QByteArray taken("2026:12:31 12:00:00\0", 20);
    // Header 8, first directory 2 + 3 * 12 + 4 = 42 at 8, its values after.
    const std::uint32_t makeAt = 8 + 42;
    const std::uint32_t exifAt = makeAt + 8;
    // EXIF directory: 2 + 2 * 12 + 4 = 30, then the time and the rational.
    const std::uint32_t takenAt = exifAt + 30;
    const std::uint32_t exposureAt = takenAt + 20;
    b.append("MM", 2);
    u16(42);
    u32(8);
    u16(3);
    u16(0x010F), u16(2), u32(8), u32(makeAt);
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u16(0x8769), u16(4), u32(1), u32(exifAt);
    u32(0);
    b.append(make);
    u16(2);
    u16(0x829A), u16(5), u32(1), u32(exposureAt);
    u16(0x9003), u16(2), u32(20), u32(takenAt);
    u32(0);
    b.append(taken);
    u32(1), u32(250);
    return b;
}

// A camera's EXIF block, big-endian, laid out as the constants below say:
// the first directory (the maker "Canon", the orientation, the EXIF
// pointer) points on to a thumbnail's directory and its JPEG bytes; the EXIF
// directory holds the time taken and a maker's note that is itself a
// directory (Canon's form) whose one entry, the owner's name, lies at an
// offset counted from the TIFF header, so that it reads right only where
// the note stays at its offset.
struct CameraBlock {
    static constexpr std::uint32_t FirstAt = 8;
    static constexpr std::uint32_t ExifAt = 56;
    static constexpr std::uint32_t MakerNoteAt = 106;
    static constexpr std::uint32_t MakerNoteBytes = 50;
    static constexpr std::uint32_t OwnerAt = 124;
    static constexpr std::uint32_t ThumbnailDirectoryAt = 156;
    static constexpr std::uint32_t Bytes = 202;
    static constexpr const char* Owner = "Ann Example, Velmora";
};

inline QByteArray cameraExifBlock(std::uint16_t orientation = 6) {
    using B = CameraBlock;
    QByteArray b;
    const auto u16 = [&b](std::uint16_t v) { appendBig16(b, v); };
    const auto u32 = [&b](std::uint32_t v) { appendBig32(b, v); };
    const auto text = [&b](const char* t, int bytes) {
        QByteArray field(t);
        field.resize(bytes, '\0');
        b.append(field);
    };
    b.append("MM", 2), u16(42), u32(B::FirstAt);
    u16(3);
    u16(0x010F), u16(2), u32(6), u32(50);
    u16(0x0112), u16(3), u32(1), u16(orientation), u16(0);
    u16(0x8769), u16(4), u32(1), u32(B::ExifAt);
    u32(B::ThumbnailDirectoryAt);
    text("Canon", 6);
    u16(2);
    u16(0x9003), u16(2), u32(20), u32(86);
    u16(0x927C), u16(7), u32(B::MakerNoteBytes), u32(B::MakerNoteAt);
    u32(0);
    text("2026:12:31 12:00:00", 20);
    u16(1);
    u16(0x0009), u16(2), u32(32), u32(B::OwnerAt);
    u32(0);
    text(B::Owner, 32);
    u16(2);
    u16(0x0201), u16(4), u32(1), u32(186);
    u16(0x0202), u16(4), u32(1), u32(16);
    u32(0);
    b.append(QByteArray::fromHex("ffd8ffdb000400000000ffc0000000ffd9").left(16));
    return b;
}

// An XMP packet with a rating, a creator and a description of `fill`
// letters (a large packet when that is more than a JPEG marker holds).
inline std::string xmpPacket(std::size_t fill = 10) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"\n"
           "    xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmp:Rating=\"4\">\n"
           "   <dc:creator><rdf:Seq><rdf:li>Ann Example</rdf:li></rdf:Seq></dc:creator>\n"
           "   <dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" +
           std::string(fill, 'e') +
           "</rdf:li></rdf:Alt></dc:description>\n"
           "  </rdf:Description>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// IPTC-IIM datasets: the record version, keywords "edges" and "colour", and
// a copyright notice.
inline std::vector<std::uint8_t> iptcRecord() {
    std::vector<std::uint8_t> r;
    const auto dataset = [&r](std::uint8_t number, const std::string& value) {
        r.insert(r.end(),
                 {0x1C, 2, number, std::uint8_t(value.size() >> 8), std::uint8_t(value.size())});
        r.insert(r.end(), value.begin(), value.end());
    };
    dataset(0, std::string("\0\4", 2));
    dataset(25, "edges");
    dataset(25, "colour");
    dataset(116, "(c) Ann Example");
    return r;
}

// ---- PNG --------------------------------------------------------------------

struct PngEncoding {
    int colorType = PNG_COLOR_TYPE_RGB;
    int bitDepth = 8;
    bool interlaced = false;
    // Palette pictures: the colours, and the alpha of the first entries.
    std::vector<png_color> palette;
    std::vector<png_byte> paletteAlpha;
    // Grey and RGB pictures: the one colour that is transparent.
    std::optional<png_color_16> transparent;
    QByteArray exif;
    QByteArray icc;
    png_uint_32 pixelsPerMetre = 0;
};

inline void pngWriteToArray(png_structp png, png_bytep data, png_size_t size) {
    static_cast<QByteArray*>(png_get_io_ptr(png))
        ->append(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline int pngChannels(int colorType) {
    switch (colorType) {
    case PNG_COLOR_TYPE_GRAY_ALPHA:
        return 2;
    case PNG_COLOR_TYPE_RGB:
        return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA:
        return 4;
    default:
        return 1;
    }
}

// samples: width * height * channels values of the bit depth (palette
// indices for a palette picture), rows top first.
inline QByteArray encodePng(int width, int height, const std::vector<std::uint16_t>& samples,
                            const PngEncoding& e) {
    QByteArray out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    const int channels = pngChannels(e.colorType);
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(channels * e.bitDepth) + 7) / 8;
    std::vector<std::vector<png_byte>> rows(static_cast<std::size_t>(height),
                                            std::vector<png_byte>(rowBytes));
    for (int y = 0; y < height; ++y) {
        png_byte* row = rows[std::size_t(y)].data();
        for (int i = 0; i < width * channels; ++i) {
            const std::uint16_t v = samples[std::size_t(y * width * channels + i)];
            if (e.bitDepth == 16) {
                row[2 * i] = png_byte(v >> 8);
                row[2 * i + 1] = png_byte(v);
            } else if (e.bitDepth == 8) {
                row[i] = png_byte(v);
            } else {
                const int bit = i * e.bitDepth;
                row[bit / 8] |= png_byte(v << (8 - e.bitDepth - bit % 8));
            }
        }
    }
    std::vector<png_bytep> pointers;
    for (auto& row : rows)
        pointers.push_back(row.data());
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_write_fn(png, &out, pngWriteToArray, nullptr);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), e.bitDepth, e.colorType,
                     e.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        if (!e.palette.empty()) png_set_PLTE(png, info, e.palette.data(), int(e.palette.size()));
        if (!e.paletteAlpha.empty())
            png_set_tRNS(png, info, e.paletteAlpha.data(), int(e.paletteAlpha.size()), nullptr);
        if (e.transparent) {
            png_color_16 colour = *e.transparent;
            png_set_tRNS(png, info, nullptr, 0, &colour);
        }
        if (!e.icc.isEmpty())
            png_set_iCCP(png, info, "test", PNG_COMPRESSION_TYPE_BASE,
                         reinterpret_cast<png_const_bytep>(e.icc.constData()),
                         png_uint_32(e.icc.size()));
        if (!e.exif.isEmpty())
            png_set_eXIf_1(png, info, png_uint_32(e.exif.size()),
                           reinterpret_cast<png_bytep>(const_cast<char*>(e.exif.constData())));
        if (e.pixelsPerMetre)
            png_set_pHYs(png, info, e.pixelsPerMetre, e.pixelsPerMetre, PNG_RESOLUTION_METER);
        png_write_info(png, info);
        png_write_image(png, pointers.data());
        png_write_end(png, nullptr);
    } else {
        out.clear();
    }
    png_destroy_write_struct(&png, &info);
    return out;
}

// What a PNG's chunks say: its ICC profile, EXIF block and pHYs.
struct PngChunks {
    QByteArray icc;
    QByteArray exif;
    png_uint_32 xPerMetre = 0, yPerMetre = 0;
    bool ok = false;
};

struct PngArray {
    const QByteArray* bytes;
    qsizetype at = 0;
};

inline void pngReadFromArray(png_structp png, png_bytep data, png_size_t size) {
    auto* in = static_cast<PngArray*>(png_get_io_ptr(png));
    if (in->at + qsizetype(size) > in->bytes->size()) png_error(png, "short");
    std::memcpy(data, in->bytes->constData() + in->at, size);
    in->at += qsizetype(size);
}

inline PngChunks pngChunks(const QByteArray& file) {
    PngChunks chunks;
    PngArray in{&file};
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png)) == 0) {
        png_set_read_fn(png, &in, pngReadFromArray);
        png_read_info(png, info);
        png_charp name = nullptr;
        int compression = 0;
        png_bytep profile = nullptr;
        png_uint_32 length = 0;
        if (png_get_iCCP(png, info, &name, &compression, &profile, &length))
            chunks.icc = QByteArray(reinterpret_cast<const char*>(profile), qsizetype(length));
        png_bytep exif = nullptr;
        png_uint_32 exifLength = 0;
        if (png_get_eXIf_1(png, info, &exifLength, &exif))
            chunks.exif = QByteArray(reinterpret_cast<const char*>(exif), qsizetype(exifLength));
        int unit = 0;
        png_get_pHYs(png, info, &chunks.xPerMetre, &chunks.yPerMetre, &unit);
        chunks.ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    return chunks;
}

// ---- TIFF -------------------------------------------------------------------

struct TiffEncoding {
    std::uint16_t photometric = PHOTOMETRIC_RGB;
    std::uint16_t bits = 8;
    std::uint16_t samples = 3;
    std::uint16_t compression = COMPRESSION_NONE;
    // Extra samples after the colours: EXTRASAMPLE_ASSOCALPHA or UNASSALPHA.
    std::optional<std::uint16_t> extra;
    bool tiled = false;
    std::uint32_t tileSize = 16;
    std::uint32_t rowsPerStrip = 3;
    // Palette pictures: 3 * 2^bits 16-bit values, red then green then blue.
    std::vector<std::uint16_t> colormap;
    std::uint16_t planar = PLANARCONFIG_CONTIG;
    std::uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    // "b": big-endian.
    const char* byteOrder = "l";
    QByteArray icc;
    float resolution = 0;
    std::uint16_t resolutionUnit = RESUNIT_INCH;
};

// samples: width * height * samples values, rows top first (RGB samples
// for YCbCr: libjpeg converts them).
inline QByteArray encodeTiff(int width, int height, const std::vector<std::uint16_t>& samples,
                             const TiffEncoding& e) {
    QTemporaryDir dir;
    const QByteArray path = dir.filePath(QStringLiteral("t.tif")).toLocal8Bit();
    const std::string mode = std::string("w") + e.byteOrder;
    TIFF* tif = TIFFOpen(path.constData(), mode.c_str());
    if (!tif) return {};
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, e.bits);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, e.samples);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, e.photometric);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, e.planar);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, e.compression);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, e.sampleFormat);
    if (e.compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
        if (e.photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    }
    if (e.extra) {
        const std::uint16_t extra[1] = {*e.extra};
        TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
    }
    if (!e.colormap.empty()) {
        const std::size_t n = e.colormap.size() / 3;
        TIFFSetField(tif, TIFFTAG_COLORMAP, e.colormap.data(), e.colormap.data() + n,
                     e.colormap.data() + 2 * n);
    }
    if (!e.icc.isEmpty())
        TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(e.icc.size()), e.icc.constData());
    if (e.resolution > 0) {
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, double(e.resolution));
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, double(e.resolution));
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, e.resolutionUnit);
    }
    const int perPixel = e.planar == PLANARCONFIG_SEPARATE ? 1 : e.samples;
    const std::size_t rowBytes = (std::size_t(width) * std::size_t(perPixel * e.bits) + 7) / 8;
    // A row of the picture in file form, of one plane for separate planes.
    const auto packRow = [&](int y, int plane, std::vector<std::uint8_t>& row) {
        row.assign(rowBytes, 0);
        for (int x = 0; x < width; ++x)
            for (int s = 0; s < perPixel; ++s) {
                const int sample = e.planar == PLANARCONFIG_SEPARATE ? plane : s;
                const std::uint16_t v =
                    samples[(std::size_t(y) * std::size_t(width) + std::size_t(x)) * e.samples +
                            std::size_t(sample)];
                const std::size_t i = std::size_t(x) * std::size_t(perPixel) + std::size_t(s);
                if (e.bits == 32) {
                    const float f = v;
                    std::memcpy(row.data() + 4 * i, &f, 4);
                } else if (e.bits == 16) {
                    std::memcpy(row.data() + 2 * i, &v, 2);
                } else if (e.bits == 8) {
                    row[i] = std::uint8_t(v);
                } else {
                    const std::size_t bit = i * e.bits;
                    row[bit / 8] |= std::uint8_t(v << (8 - e.bits - bit % 8));
                }
            }
    };
    const int planes = e.planar == PLANARCONFIG_SEPARATE ? e.samples : 1;
    std::vector<std::uint8_t> row;
    if (!e.tiled) {
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, e.rowsPerStrip);
        for (int plane = 0; plane < planes; ++plane)
            for (int y = 0; y < height; ++y) {
                packRow(y, plane, row);
                TIFFWriteScanline(tif, row.data(), std::uint32_t(y), std::uint16_t(plane));
            }
    } else {
        TIFFSetField(tif, TIFFTAG_TILEWIDTH, e.tileSize);
        TIFFSetField(tif, TIFFTAG_TILELENGTH, e.tileSize);
        const std::size_t tileRowBytes =
            std::size_t(e.tileSize) * std::size_t(perPixel * e.bits) / 8;
        std::vector<std::uint8_t> tile(tileRowBytes * e.tileSize);
        for (std::uint32_t ty = 0; ty < std::uint32_t(height); ty += e.tileSize)
            for (std::uint32_t tx = 0; tx < std::uint32_t(width); tx += e.tileSize) {
                std::fill(tile.begin(), tile.end(), 0);
                for (std::uint32_t r = 0; r < e.tileSize && ty + r < std::uint32_t(height); ++r) {
                    packRow(int(ty + r), 0, row);
                    const std::size_t start = std::size_t(tx) * std::size_t(perPixel * e.bits) / 8;
                    const std::size_t n = std::min(tileRowBytes, rowBytes - start);
                    std::memcpy(tile.data() + r * tileRowBytes, row.data() + start, n);
                }
                TIFFWriteTile(tif, tile.data(), tx, ty, 0, 0);
            }
    }
    TIFFClose(tif);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

// ---- JPEG -----------------------------------------------------------------

// What a JPEG's markers say: the EXIF block (without "Exif\0\0"), the ICC
// profile and the JFIF density; and its frame: the first component's
// sampling factors, and whether it is progressive.
struct JpegMarkers {
    QByteArray exif;
    // The other APP1 markers' contents (XMP), in order.
    std::vector<QByteArray> otherApp1;
    QByteArray icc;
    int densityUnit = 0;
    int xDensity = 0, yDensity = 0;
    int lumaH = 0, lumaV = 0;
    bool progressive = false;
};

inline JpegMarkers jpegMarkers(const QByteArray& file) {
    JpegMarkers markers;
    jpeg_decompress_struct d{};
    jpeg_error_mgr errors{};
    d.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, reinterpret_cast<const unsigned char*>(file.constData()),
                 static_cast<unsigned long>(file.size()));
    jpeg_save_markers(&d, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d, JPEG_APP0 + 2, 0xFFFF);
    jpeg_read_header(&d, TRUE);
    for (jpeg_saved_marker_ptr m = d.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1) continue;
        if (m->data_length > 6 && std::memcmp(m->data, "Exif\0", 6) == 0)
            markers.exif = QByteArray(reinterpret_cast<const char*>(m->data) + 6,
                                      qsizetype(m->data_length) - 6);
        else
            markers.otherApp1.emplace_back(reinterpret_cast<const char*>(m->data),
                                           qsizetype(m->data_length));
    }
    JOCTET* icc = nullptr;
    unsigned iccLength = 0;
    if (jpeg_read_icc_profile(&d, &icc, &iccLength)) {
        markers.icc = QByteArray(reinterpret_cast<const char*>(icc), qsizetype(iccLength));
        std::free(icc);
    }
    if (d.saw_JFIF_marker) {
        markers.densityUnit = d.density_unit;
        markers.xDensity = d.X_density;
        markers.yDensity = d.Y_density;
    }
    markers.lumaH = d.comp_info[0].h_samp_factor;
    markers.lumaV = d.comp_info[0].v_samp_factor;
    markers.progressive = d.progressive_mode != 0;
    jpeg_destroy_decompress(&d);
    return markers;
}

} // namespace encoded
