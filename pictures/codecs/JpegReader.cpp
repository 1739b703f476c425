// The JPEG reader. libjpeg runs in small steps under the error trap (see
// JpegErrors.h, LibraryStep.h); between the steps, ordinary C++ picks the
// output form and hands each band of rows to the sink.
#include "JpegReader.h"

#include "ByteInput.h"
#include "Error.h"
#include "ExifBlock.h"
#include "JpegErrors.h"
#include "Memory.h"
#include "MetadataText.h"
#include "PhotoshopResources.h"
#include "ReadMemory.h"
#include "Rows.h"
#include "XmpPacket.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <jerror.h>
#include <string>
#include <type_traits>
#include <vector>

namespace {

constexpr int PaletteColors = 236;
// Bytes asked of the input at a time.
constexpr std::size_t ReadBytes = 64 * 1024;

// a * b / 255, rounded, for a and b in 0..255.
inline std::uint8_t scale255(unsigned a, unsigned b) {
    const unsigned t = a * b + 128;
    return std::uint8_t((t + (t >> 8)) >> 8);
}

// One CMYK sample set to R, G, B. Inverted files store 255 - C etc.
inline void cmykToRgb(const JSAMPLE* in, std::uint8_t* out, bool inverted) {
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

struct Decoder;

// libjpeg's source manager, and the decoder it reads for. The manager must
// stay the first member: the callbacks find the rest through cinfo->src.
struct InputSource {
    jpeg_source_mgr manager;
    Decoder* decoder;
};

// Owns the decompressor for the whole read; destroying a struct that was
// zeroed, half made or failed is safe in libjpeg.
struct Decoder {
    JpegErrorTrap trap;
    jpeg_decompress_struct cinfo{};
    jpeg_progress_mgr progress{};

    // The source: the input read a piece at a time as libjpeg asks.
    InputSource source{{}, this};
    ByteCursor bytes;
    std::vector<JOCTET> buffer;
    // What the input threw, carried past libjpeg's frames, and the
    // library's warnings.
    LibraryFailure failure;
    // Takes the warnings after each step.
    RowSink* sink = nullptr;

    // Filled in for the scanline step: the band's rows and how many the
    // step decoded into them.
    JSAMPROW rows[RowsPerBand] = {};
    int wanted = 0;
    int decoded = 0;

    // The ICC profile, which the library hands over in memory of its own.
    JOCTET* icc = nullptr;
    unsigned iccBytes = 0;

    Decoder() {
        cinfo.err = installJpegErrorTrap(trap);
        trap.warnings = &failure;
    }
    ~Decoder() {
        std::free(icc);
        jpeg_destroy_decompress(&cinfo);
    }
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    void run(void (*step)(Decoder&)) {
        runJpegStep(trap, failure, step, *this);
        failure.passWarnings(*sink, [this](int code, const std::string& text) {
            return jpegWarningOf(failure, code, text);
        });
    }
};

static_assert(std::is_standard_layout_v<InputSource>, "the callbacks find it through cinfo->src");

Decoder& decoderOf(j_decompress_ptr cinfo) {
    return *reinterpret_cast<InputSource*>(cinfo->src)->decoder;
}

void initSource(j_decompress_ptr) {}

boolean fillInputBuffer(j_decompress_ptr cinfo) {
    Decoder& d = decoderOf(cinfo);
    std::size_t got = 0;
    try {
        got = d.bytes.readSome(d.buffer.data(), d.buffer.size());
    } catch (...) {
        d.failure.keepThrown();
        ERREXIT(cinfo, JERR_FILE_READ);
    }
    if (got == 0) {
        // As libjpeg's own sources do: nothing at all is an error, a file
        // that ends early gets an end marker and a warning.
        if (d.bytes.position() == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
        WARNMS(cinfo, JWRN_JPEG_EOF);
        d.buffer[0] = 0xFF;
        d.buffer[1] = JPEG_EOI;
        got = 2;
    }
    d.source.manager.next_input_byte = d.buffer.data();
    d.source.manager.bytes_in_buffer = got;
    return TRUE;
}

void skipInputData(j_decompress_ptr cinfo, long count) {
    if (count <= 0) return;
    Decoder& d = decoderOf(cinfo);
    const auto n = static_cast<std::size_t>(count);
    if (n <= d.source.manager.bytes_in_buffer) {
        d.source.manager.next_input_byte += n;
        d.source.manager.bytes_in_buffer -= n;
        return;
    }
    d.bytes.advance(n - d.source.manager.bytes_in_buffer);
    d.source.manager.bytes_in_buffer = 0;
}

void termSource(j_decompress_ptr) {}

// The steps own nothing: a fatal error leaves them by longjmp.

void openStep(Decoder& d) {
    jpeg_create_decompress(&d.cinfo);
    // No cap of our own on libjpeg's working memory (an environment's
    // JPEGMEM included): large progressive files need their coefficients.
    d.cinfo.mem->max_memory_to_use = LONG_MAX;
    d.progress.progress_monitor = limitScans;
    d.cinfo.progress = &d.progress;
    jpeg_source_mgr& source = d.source.manager;
    source.init_source = initSource;
    source.fill_input_buffer = fillInputBuffer;
    source.skip_input_data = skipInputData;
    source.resync_to_restart = jpeg_resync_to_restart;
    source.term_source = termSource;
    d.cinfo.src = &source;
    // The EXIF block, the XMP, the ICC profile, the IPTC record and the
    // comments are kept for the writers.
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xFFFF);
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 2, 0xFFFF);
    jpeg_save_markers(&d.cinfo, JPEG_APP0 + 13, 0xFFFF);
    jpeg_save_markers(&d.cinfo, JPEG_COM, 0xFFFF);
    jpeg_read_header(&d.cinfo, TRUE);
}

void profileStep(Decoder& d) {
    if (!jpeg_read_icc_profile(&d.cinfo, &d.icc, &d.iccBytes)) {
        d.icc = nullptr;
        d.iccBytes = 0;
    }
}

void outputSizeStep(Decoder& d) {
    jpeg_calc_output_dimensions(&d.cinfo);
}

void startStep(Decoder& d) {
    jpeg_start_decompress(&d.cinfo);
}

void scanlineStep(Decoder& d) {
    d.decoded = 0;
    while (d.decoded < d.wanted) {
        const JDIMENSION n =
            jpeg_read_scanlines(&d.cinfo, d.rows + d.decoded, JDIMENSION(d.wanted - d.decoded));
        if (n == 0) break;
        d.decoded += int(n);
    }
}

std::vector<PaletteColor> paletteOf(const jpeg_decompress_struct& cinfo, bool fourComponents,
                                    bool inverted) {
    std::vector<PaletteColor> table;
    table.reserve(std::size_t(std::max(cinfo.actual_number_of_colors, 0)));
    for (int i = 0; i < cinfo.actual_number_of_colors; ++i) {
        if (cinfo.out_color_components == 1) {
            const std::uint8_t v = cinfo.colormap[0][i];
            table.push_back({v, v, v});
        } else if (fourComponents) {
            const JSAMPLE cmyk[4] = {cinfo.colormap[0][i], cinfo.colormap[1][i],
                                     cinfo.colormap[2][i], cinfo.colormap[3][i]};
            std::uint8_t rgb[3];
            cmykToRgb(cmyk, rgb, inverted);
            table.push_back({rgb[0], rgb[1], rgb[2]});
        } else {
            table.push_back({cinfo.colormap[0][i], cinfo.colormap[1][i], cinfo.colormap[2][i]});
        }
    }
    return table;
}

// What libjpeg takes for the decompression set up in cinfo, once its
// output size is known: the whole picture's coefficients for a file of
// several scans (a progressive one), the whole output for a two-pass colour
// reduction, and a few rows of each component for any file.
std::uint64_t libraryMemory(const jpeg_decompress_struct& cinfo) {
    std::uint64_t bytes = std::uint64_t(1) << 20;
    const std::uint64_t width = cinfo.output_width;
    bytes = addBytes(bytes, multiplyBytes(width, 128));
    if (jpeg_has_multiple_scans(const_cast<j_decompress_ptr>(&cinfo))) {
        for (int c = 0; c < cinfo.num_components; ++c) {
            const jpeg_component_info& component = cinfo.comp_info[c];
            // The blocks, rounded up to whole MCUs, 64 coefficients of 2
            // bytes each.
            const std::uint64_t across =
                (std::uint64_t(component.width_in_blocks) + component.h_samp_factor - 1) /
                std::uint64_t(component.h_samp_factor) * std::uint64_t(component.h_samp_factor);
            const std::uint64_t down =
                (std::uint64_t(component.height_in_blocks) + component.v_samp_factor - 1) /
                std::uint64_t(component.v_samp_factor) * std::uint64_t(component.v_samp_factor);
            bytes = addBytes(bytes, multiplyBytes(multiplyBytes(across, down), 128));
        }
    }
    if (cinfo.quantize_colors && cinfo.two_pass_quantize && cinfo.out_color_components == 3)
        bytes = addBytes(bytes, multiplyBytes(multiplyBytes(width, cinfo.output_height), 3));
    return bytes;
}

// The EXIF block (the first APP1 marker that holds one), the XMP (its
// extended part joined in), the ICC profile, the IPTC record of the
// Photoshop resources, the comments, and the resolution of the JFIF header,
// or else of the EXIF block.
std::shared_ptr<const PictureMetadata> metadataOf(Decoder& d) {
    auto metadata = std::make_shared<PictureMetadata>();
    xmp::JpegXmpReader xmpParts;
    std::vector<std::uint8_t> resources;
    for (jpeg_saved_marker_ptr marker = d.cinfo.marker_list; marker; marker = marker->next) {
        const JOCTET* data = marker->data;
        const std::size_t size = marker->data_length;
        if (marker->marker == JPEG_APP0 + 1) {
            if (size > exif::JpegLead.size() && exif::startsWithJpegLead(data, size)) {
                if (metadata->exif.empty())
                    metadata->exif.assign(data + exif::JpegLead.size(), data + size);
            } else {
                xmpParts.take(data, size);
            }
        } else if (marker->marker == JPEG_APP0 + 13 && size > photoshop::Lead.size() &&
                   std::equal(photoshop::Lead.begin(), photoshop::Lead.end(), data)) {
            resources.insert(resources.end(), data + photoshop::Lead.size(), data + size);
        } else if (marker->marker == JPEG_COM && size > 0) {
            std::size_t length = size;
            while (length > 0 && data[length - 1] == 0)
                --length;
            metadata->texts.push_back(
                {PictureMetadata::CommentKeyword,
                 metadata_text::fromUnknown(reinterpret_cast<const char*>(data), length)});
        }
    }
    metadata->xmp = xmpParts.packet();
    metadata->iptc = photoshop::iptcOf(resources);
    d.run(profileStep);
    if (d.icc) metadata->icc.assign(d.icc, d.icc + d.iccBytes);
    const jpeg_decompress_struct& cinfo = d.cinfo;
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2) &&
        cinfo.X_density > 0 && cinfo.Y_density > 0) {
        metadata->unit = cinfo.density_unit == 1 ? PictureMetadata::Unit::Inch
                                                 : PictureMetadata::Unit::Centimetre;
        metadata->xResolution = cinfo.X_density;
        metadata->yResolution = cinfo.Y_density;
    } else if (!metadata->exif.empty()) {
        const exif::Directories directories =
            exif::parseBlock(metadata->exif.data(), metadata->exif.size());
        const exif::Entry* x = exif::find(directories.main, exif::XResolutionTag);
        const exif::Entry* y = exif::find(directories.main, exif::YResolutionTag);
        const exif::Entry* unit = exif::find(directories.main, exif::ResolutionUnitTag);
        const double unitValue = unit ? exif::number(*unit) : 2;
        if (x && y && exif::number(*x) > 0 && exif::number(*y) > 0 &&
            (unitValue == 2 || unitValue == 3)) {
            metadata->unit =
                unitValue == 2 ? PictureMetadata::Unit::Inch : PictureMetadata::Unit::Centimetre;
            metadata->xResolution = exif::number(*x);
            metadata->yResolution = exif::number(*y);
        }
    }
    if (metadata->isEmpty()) return nullptr;
    return metadata;
}

void decode(Decoder& d, RowSink& sink, const JpegReadOptions& options) {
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
    const bool inverted = fourComponents && cinfo.saw_Adobe_marker;
    d.run(outputSizeStep);

    const int width = int(cinfo.output_width);
    const int height = int(cinfo.output_height);
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(height);
    const bool backed = pixels <= multiplyBytes(d.bytes.size(), jpegPixelsPerFileByte);
    if (pixels > jpegUnbackedPixels && !backed) throw Error::outOfMemory();

    RowFormat format{
        width, height,       indexed ? 8 : 24, indexed ? RowLayout::Indexed8 : RowLayout::Rgb24,
        {},    metadataOf(d)};
    // Four-component rows come from the library into rows of their own and
    // are turned into R, G, B on the way out.
    const bool converted = fourComponents && !indexed;
    const int bandRows = bandRowsFor(std::size_t(width) * 4, height);
    const std::uint64_t bandBytes = multiplyBytes(
        format.rowBytes() + (converted ? std::size_t(width) * 4 : 0), std::uint64_t(bandRows));
    // The file backs its pixels (above), whatever the sinks take for a row.
    requireReadMemory(addBytes(libraryMemory(cinfo), bandBytes), sink, format, backed, NoMemoryCap);

    d.run(startStep);
    if (indexed) format.palette = paletteOf(cinfo, fourComponents, inverted);
    RowBand band(format.rowBytes(), bandRows);
    RowBand cmykBand(converted ? std::size_t(width) * 4 : 0, converted ? bandRows : 0);
    for (int i = 0; i < bandRows; ++i)
        d.rows[i] = converted ? cmykBand.row(i) : band.row(i);

    sink.start(format);
    for (int y = 0; y < height;) {
        d.wanted = std::min(bandRows, height - y);
        d.run(scanlineStep);
        // A source that never suspends always gets rows.
        if (d.decoded == 0) throw Error::streamRead();
        if (converted) {
            for (int i = 0; i < d.decoded; ++i) {
                const JSAMPLE* in = cmykBand.row(i);
                std::uint8_t* out = band.row(i);
                for (int x = 0; x < width; ++x, in += 4, out += 3)
                    cmykToRgb(in, out, inverted);
            }
        }
        sink.putRows(y, d.decoded, band.rows());
        y += d.decoded;
    }
    // jpeg_finish_decompress is left out on purpose: every row is in, and
    // whatever follows the last scan cannot change the picture, only fail it.
    sink.finish();
}

} // namespace

void readJpeg(ByteInput& input, RowSink& sink, const JpegReadOptions& options) {
    outOfMemoryAsError([&] {
        Decoder d;
        d.bytes = ByteCursor(input);
        d.sink = &sink;
        d.buffer.resize(ReadBytes);
        decode(d, sink, options);
    });
}
