// libtiff writes through our client functions into the sink (or into memory
// first, for a sink that takes its bytes in order only) and reports
// failures through the handlers of TiffClient.h.
//
// The EXIF and GPS directories are written by us, right after the file's
// header, before libtiff writes anything else: libtiff puts every strip and
// its directory at the end of what the file holds, so it finds them there
// and the picture's directory only points to them.
#include "TiffWriter.h"

#include "ByteSink.h"
#include "Error.h"
#include "ExifBlock.h"
#include "Memory.h"
#include "OutgoingMetadata.h"
#include "TiffClient.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <tiffio.h>
#include <vector>

namespace {

// The strips: about this many bytes of rows each.
constexpr std::uint64_t StripBytes = 256 * 1024;
// The most bytes of EXIF directories and values a file gets.
constexpr std::size_t MaxExifBytes = 16 << 20;

} // namespace

struct TiffCompressor {
    ByteSink* sink = nullptr;
    // The whole file, for a sink that cannot write at a place.
    MemorySink buffer;
    ByteSink* target = nullptr;
    SinkCursor bytes;
    // libtiff's first message, and what the sink threw.
    LibraryFailure failure;
    std::unique_ptr<TiffOpenOptions> options;
    TIFF* tiff = nullptr;
    int width = 0;
    std::vector<std::uint8_t> row;

    ~TiffCompressor() {
        if (tiff) TIFFClose(tiff);
    }

    [[noreturn]] void fail() {
        failure.raise(
            [](const std::string& text) { return tiffError(text, Error::tiffUnwritable); });
    }

    bool put(std::uint64_t at, const void* data, std::size_t size) {
        try {
            bytes.writeAt(at, data, size);
        } catch (...) {
            failure.keepThrown();
            return false;
        }
        return true;
    }
};

namespace {

TiffCompressor& compressorOf(thandle_t handle) {
    return *static_cast<TiffCompressor*>(handle);
}

tmsize_t readProc(thandle_t, void*, tmsize_t) {
    return 0;
}

tmsize_t writeProc(thandle_t handle, void* data, tmsize_t size) {
    TiffCompressor& c = compressorOf(handle);
    if (size <= 0) return 0;
    if (!c.put(c.bytes.position(), data, std::size_t(size))) return -1;
    c.bytes.seek(c.bytes.position() + std::uint64_t(size));
    return size;
}

toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
    TiffCompressor& c = compressorOf(handle);
    std::uint64_t base = 0;
    if (whence == SEEK_CUR) base = c.bytes.position();
    if (whence == SEEK_END) base = c.bytes.size();
    c.bytes.seek(addBytes(base, offset));
    return c.bytes.position();
}

toff_t sizeProc(thandle_t handle) {
    return compressorOf(handle).bytes.size();
}

// The texts of an EXIF block's first directory that TIFF has tags of its
// own for.
bool isText(std::uint16_t tag) {
    switch (tag) {
    case TIFFTAG_IMAGEDESCRIPTION:
    case TIFFTAG_MAKE:
    case TIFFTAG_MODEL:
    case TIFFTAG_SOFTWARE:
    case TIFFTAG_DATETIME:
    case TIFFTAG_ARTIST:
    case TIFFTAG_COPYRIGHT:
        return true;
    default:
        return false;
    }
}

// The metadata as the picture's tags; the EXIF and GPS directories go
// right after the header.
void setMetadata(TiffCompressor& c, const PictureMetadata& given) {
    const PictureMetadata m = outgoingMetadata(given, MetadataCarrier::Tiff);
    TIFF* tif = c.tiff;
    if (!m.xmp.empty() && m.xmp.size() <= 0xFFFFFFFFu &&
        !TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(m.xmp.size()), m.xmp.data()))
        c.fail();
    if (!m.iptc.empty() && m.iptc.size() <= 0xFFFFFFFFu - 3) {
        // libtiff takes the record as bytes, or, before 4.5, as LONGs, which
        // it writes in the file's order, the machine's: the bytes stay as
        // they are either way.
        const TIFFField* field = TIFFFieldWithTag(tif, TIFFTAG_RICHTIFFIPTC);
        bool set = false;
        if (field && TIFFFieldDataType(field) == TIFF_LONG) {
            std::vector<std::uint32_t> longs((m.iptc.size() + 3) / 4, 0);
            std::memcpy(longs.data(), m.iptc.data(), m.iptc.size());
            set =
                TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, std::uint32_t(longs.size()), longs.data());
        } else {
            set = TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC, std::uint32_t(m.iptc.size()),
                               m.iptc.data());
        }
        if (!set) c.fail();
    }
    if (!m.icc.empty() && m.icc.size() <= 0xFFFFFFFFu &&
        !TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(m.icc.size()), m.icc.data()))
        c.fail();
    if (m.hasResolution() && m.unit != PictureMetadata::Unit::None) {
        double x = 0, y = 0;
        const bool inch = m.perInchOrCentimetre(x, y);
        if (!TIFFSetField(tif, TIFFTAG_XRESOLUTION, x) ||
            !TIFFSetField(tif, TIFFTAG_YRESOLUTION, y) ||
            !TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, inch ? RESUNIT_INCH : RESUNIT_CENTIMETER))
            c.fail();
    }
    if (m.exif.empty()) return;
    const exif::Directories d = exif::parseBlock(m.exif.data(), m.exif.size());
    for (const exif::Entry& e : d.main) {
        if (e.tag == exif::OrientationTag && e.type == TIFF_SHORT) {
            const double orientation = exif::number(e);
            if (orientation >= 1 && orientation <= 8 &&
                !TIFFSetField(tif, TIFFTAG_ORIENTATION, int(orientation)))
                c.fail();
        } else if (isText(e.tag) && e.type == TIFF_ASCII) {
            const std::string text(e.value.begin(), std::find(e.value.begin(), e.value.end(), 0));
            if (!text.empty() && !TIFFSetField(tif, e.tag, text.c_str())) c.fail();
        }
    }
    // The block's bytes go where they stood in it, counted from the file's
    // header as they were from the block's, so that every offset in them
    // (a maker's note's among them) stays true; its first directory is not
    // the file's and lies there unread.
    const exif::Block block = exif::layOutBlock(d, MaxExifBytes);
    if (block.bytes.size() <= 8) return;
    if (!c.put(8, block.bytes.data() + 8, block.bytes.size() - 8)) c.fail();
    if (block.exifAt != 0 && !TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t(block.exifAt)))
        c.fail();
    if (block.gpsAt != 0 && !TIFFSetField(tif, TIFFTAG_GPSIFD, std::uint64_t(block.gpsAt)))
        c.fail();
}

} // namespace

TiffWriter::TiffWriter(ByteSink& sink) : sink_(sink) {}

TiffWriter::~TiffWriter() = default;

// A strip of rows, its compressed form and zlib's state; the whole file
// for a sink that cannot write at a place.
std::uint64_t TiffWriter::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    const std::uint64_t rowBytes = format.rowBytes();
    std::uint64_t bytes = addBytes(std::uint64_t(1) << 20, multiplyBytes(2, StripBytes + rowBytes));
    if (!sink_.canWriteAt())
        bytes = addBytes(bytes, multiplyBytes(rowBytes, std::uint64_t(format.height)));
    return bytes;
}

void TiffWriter::start(const RowFormat& format) {
    compressor_.reset();
    if (format.isEmpty()) return;
    if (format.layout != RowLayout::Rgb24) throw Error::invalidPixelFormat();
    outOfMemoryAsError([&] {
        compressor_ = std::make_unique<TiffCompressor>();
        compressor_->row.resize(format.rowBytes());
    });
    TiffCompressor& c = *compressor_;
    c.sink = &sink_;
    c.target = sink_.canWriteAt() ? &sink_ : &c.buffer;
    c.bytes = SinkCursor(*c.target);
    c.width = format.width;
    c.options = std::make_unique<TiffOpenOptions>(c.failure);
    // "l": little-endian, whatever the machine; "m": no mapping.
    c.tiff = TIFFClientOpenExt("TIFF", "wlm", &c, readProc, writeProc, seekProc, tiffClose,
                               sizeProc, tiffMap, tiffUnmap, c.options->get());
    if (!c.tiff) c.fail();
    TIFF* tif = c.tiff;
    const std::uint64_t rowBytes = format.rowBytes();
    const std::uint32_t rowsPerStrip = std::uint32_t(
        std::clamp<std::uint64_t>(StripBytes / rowBytes, 1, std::uint64_t(format.height)));
    if (!TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(format.width)) ||
        !TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(format.height)) ||
        !TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8) ||
        !TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) ||
        !TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) ||
        !TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG) ||
        !TIFFSetField(tif, TIFFTAG_ORIENTATION, ORIENTATION_TOPLEFT) ||
        !TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE) ||
        !TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL) ||
        !TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip))
        c.fail();
    if (format.metadata) setMetadata(c, *format.metadata);
}

void TiffWriter::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (!compressor_) return;
    TiffCompressor& c = *compressor_;
    for (int i = 0; i < count; ++i) {
        // The predictor works on the row in place: on our copy.
        std::memcpy(c.row.data(), rows[i], c.row.size());
        if (TIFFWriteScanline(c.tiff, c.row.data(), std::uint32_t(y + i), 0) < 0) c.fail();
    }
}

void TiffWriter::finish() {
    if (!compressor_) return;
    TiffCompressor& c = *compressor_;
    if (!TIFFWriteDirectory(c.tiff)) c.fail();
    TIFFClose(c.tiff);
    c.tiff = nullptr;
    if (c.failure.failed()) c.fail();
    if (c.target == &c.buffer)
        sink_.write(c.buffer.bytes().constData(), std::size_t(c.buffer.bytes().size()));
    compressor_.reset();
}
