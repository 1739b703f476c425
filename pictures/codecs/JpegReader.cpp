// The JPEG reader. libjpeg runs in small steps under the error trap (see
// JpegErrors.h); between the steps, ordinary C++ picks the output form and
// allocates the picture, once the header has told us its size.
#include "JpegReader.h"

#include "ByteSource.h"
#include "Error.h"
#include "JpegErrors.h"
#include "Picture.h"

#include <QImage>
#include <QList>
#include <algorithm>
#include <climits>
#include <limits>
#include <memory>
#include <new>

namespace {

constexpr int PaletteColors = 236;

// a * b / 255, rounded, for a and b in 0..255.
inline uchar scale255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return uchar((t + (t >> 8)) >> 8);
}

// One CMYK sample set to R, G, B. Inverted files store 255 - C etc.
inline void cmykToRgb(const JSAMPLE* in, uchar* out, bool inverted) {
    unsigned c = in[0], m = in[1], y = in[2], k = in[3];
    if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
    }
    out[0] = scale255(c, k);
    out[1] = scale255(m, k);
    out[2] = scale255(y, k);
}

std::uint64_t saturatingProduct(std::uint64_t a, std::uint64_t b) {
    std::uint64_t result;
    if (__builtin_mul_overflow(a, b, &result)) return std::numeric_limits<std::uint64_t>::max();
    return result;
}

// libjpeg calls this before each step of taking in a file of several scans
// (and between output rows), so a scan past the cap is caught as it starts;
// a fatal error from here leaves through the error trap like the library's.
void limitScans(j_common_ptr common) {
    auto* cinfo = reinterpret_cast<j_decompress_ptr>(common);
    if (cinfo->input_scan_number > jpegMaxScans) {
        common->err->msg_code = jpegTooManyScans;
        common->err->error_exit(common);
    }
}

// Owns the decompressor for the whole read; destroying a struct that was
// zeroed, half made or failed is safe in libjpeg.
struct Decoder {
    JpegErrorTrap trap;
    jpeg_decompress_struct cinfo{};
    jpeg_progress_mgr progress{};
    const unsigned char* data = nullptr;
    unsigned long size = 0;

    // Filled in for the scanline step.
    uchar* bits = nullptr;
    qsizetype stride = 0;
    JSAMPLE* cmykRow = nullptr; // a row of four-component samples, or null
    bool inverted = false;

    Decoder() { cinfo.err = installJpegErrorTrap(trap); }
    ~Decoder() { jpeg_destroy_decompress(&cinfo); }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void run(JpegStep step) { runJpegStepOrThrow(trap, step, this); }
};

// The steps own nothing: a fatal error leaves them by longjmp.

void openStep(void* context) {
    auto* d = static_cast<Decoder*>(context);
    jpeg_create_decompress(&d->cinfo);
    // No cap of our own on libjpeg's working memory (an environment's
    // JPEGMEM included): large progressive files need their coefficients.
    d->cinfo.mem->max_memory_to_use = LONG_MAX;
    d->progress.progress_monitor = limitScans;
    d->cinfo.progress = &d->progress;
    jpeg_mem_src(&d->cinfo, d->data, d->size);
    jpeg_read_header(&d->cinfo, TRUE);
}

void outputSizeStep(void* context) {
    jpeg_calc_output_dimensions(&static_cast<Decoder*>(context)->cinfo);
}

void startStep(void* context) {
    jpeg_start_decompress(&static_cast<Decoder*>(context)->cinfo);
}

void scanlineStep(void* context) {
    auto* d = static_cast<Decoder*>(context);
    j_decompress_ptr cinfo = &d->cinfo;
    constexpr JDIMENSION RowsPerCall = 16;
    while (cinfo->output_scanline < cinfo->output_height) {
        const JDIMENSION y = cinfo->output_scanline;
        if (d->cmykRow) {
            JSAMPROW row = d->cmykRow;
            if (jpeg_read_scanlines(cinfo, &row, 1) != 1) break;
            uchar* out = d->bits + qsizetype(y) * d->stride;
            const JSAMPLE* in = d->cmykRow;
            for (JDIMENSION x = 0; x < cinfo->output_width; ++x, in += 4, out += 3)
                cmykToRgb(in, out, d->inverted);
            continue;
        }
        JSAMPROW rows[RowsPerCall];
        const JDIMENSION n = std::min(RowsPerCall, cinfo->output_height - y);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = d->bits + qsizetype(y + i) * d->stride;
        if (jpeg_read_scanlines(cinfo, rows, n) == 0) break;
    }
}

QList<QRgb> paletteOf(const jpeg_decompress_struct& cinfo, bool fourComponents, bool inverted) {
    QList<QRgb> table;
    table.reserve(cinfo.actual_number_of_colors);
    for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
        if (cinfo.out_color_components == 1) {
            const int v = cinfo.colormap[0][i];
            table.append(qRgb(v, v, v));
        } else if (fourComponents) {
            const JSAMPLE cmyk[4] = {cinfo.colormap[0][i], cinfo.colormap[1][i],
                                     cinfo.colormap[2][i], cinfo.colormap[3][i]};
            uchar rgb[3];
            cmykToRgb(cmyk, rgb, inverted);
            table.append(qRgb(rgb[0], rgb[1], rgb[2]));
        } else {
            table.append(qRgb(cinfo.colormap[0][i], cinfo.colormap[1][i], cinfo.colormap[2][i]));
        }
    }
    return table;
}

Picture decode(Decoder& d, std::uint64_t fileBytes, const JpegReadOptions& options) {
    d.run(openStep);
    jpeg_decompress_struct& cinfo = d.cinfo;

    cinfo.scale_num = 1;
    cinfo.scale_denom = 1;
    cinfo.dct_method = JDCT_ISLOW;
    cinfo.do_block_smoothing = TRUE;
    const bool gray = cinfo.jpeg_color_space == JCS_GRAYSCALE;
    const bool fourComponents =
        cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    cinfo.out_color_space = gray ? JCS_GRAYSCALE : fourComponents ? JCS_CMYK : JCS_RGB;
    const bool indexed = gray || options.eightBitDisplay;
    if (indexed) {
        cinfo.quantize_colors = TRUE;
        cinfo.desired_number_of_colors = PaletteColors;
    }
    d.inverted = fourComponents && cinfo.saw_Adobe_marker;
    d.run(outputSizeStep);

    const int width = int(cinfo.output_width);
    const int height = int(cinfo.output_height);
    const QImage::Format format = indexed ? QImage::Format_Indexed8 : QImage::Format_RGB888;
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    if (pixels > jpegUnbackedPixels && pixels > saturatingProduct(fileBytes, jpegPixelsPerFileByte))
        throw Error::outOfMemory();

    QImage image(width, height, format);
    if (image.isNull()) throw Error::outOfMemory();
    std::unique_ptr<JSAMPLE[]> cmykRow;
    if (fourComponents && !indexed) cmykRow.reset(new JSAMPLE[std::size_t(width) * 4]);

    d.run(startStep);
    if (indexed) image.setColorTable(paletteOf(cinfo, fourComponents, d.inverted));
    d.bits = image.bits();
    d.stride = image.bytesPerLine();
    d.cmykRow = cmykRow.get();
    d.run(scanlineStep);
    // jpeg_finish_decompress is left out on purpose: every row is in, and
    // whatever follows the last scan cannot change the picture, only fail it.
    return Picture(std::move(image), indexed ? 8 : 24);
}

} // namespace

Picture readJpeg(ByteSource& source, const JpegReadOptions& options) {
    Decoder d;
    d.data = source.current();
    d.size = static_cast<unsigned long>(source.remaining());
    source.skip(source.remaining());
    try {
        return decode(d, d.size, options);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}
