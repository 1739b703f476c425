#include "JpegWriter.h"

#include "ByteSink.h"
#include "Error.h"
#include "ExifBlock.h"
#include "ExifThumbnail.h"
#include "JpegErrors.h"
#include "Memory.h"
#include "OutgoingMetadata.h"
#include "PhotoshopResources.h"
#include "XmpPacket.h"

#include <algorithm>
#include <jerror.h>
#include <new>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Bytes the library fills before they go to the sink.
constexpr std::size_t WriteBytes = 64 * 1024;
// The room kept in the EXIF block for its thumbnail: three quarters of a
// byte a pixel of the class and a little more (a camera's of 160 x 120
// takes about half that at quality 90), at most the most; none is made in
// less than the least.
constexpr std::size_t ThumbnailRoom = 24 * 1024;
constexpr std::size_t MinThumbnailRoom = 2 * 1024;

} // namespace

// libjpeg's destination manager, and the compressor it writes for. The
// manager must stay the first member: the callbacks find the rest through
// cinfo->dest.
struct OutputDestination {
    jpeg_destination_mgr manager;
    JpegCompressor* compressor;
};
static_assert(std::is_standard_layout_v<OutputDestination>);

struct JpegCompressor {
    OutputDestination destination{{}, this};
    JpegErrorTrap trap;
    jpeg_compress_struct cinfo{};
    SinkCursor bytes;
    std::vector<JOCTET> buffer = std::vector<JOCTET>(WriteBytes);
    // What the sink threw, carried past libjpeg's frames.
    LibraryFailure failure;

    // For the steps.
    int width = 0;
    int height = 0;
    JpegOptions options;
    // What the file carries of the picture's metadata.
    std::optional<PictureMetadata> metadata;
    // The EXIF marker's contents: "Exif\0\0" and the block; the XMP
    // markers' and the IPTC marker's.
    std::vector<JOCTET> exifMarker;
    std::vector<std::string> xmpMarkers;
    std::vector<std::uint8_t> iptcMarker;
    // The thumbnail of the picture for the EXIF block, which then has room
    // for it at its end; where the block starts in the file.
    std::optional<ExifThumbnail> thumbnail;
    std::size_t thumbnailRoom = 0;
    std::uint64_t exifAt = 0;
    const std::uint8_t* const* rows = nullptr;
    int count = 0;

    JpegCompressor() { cinfo.err = installJpegErrorTrap(trap); }
    ~JpegCompressor() { jpeg_destroy_compress(&cinfo); }
    JpegCompressor(const JpegCompressor&) = delete;
    JpegCompressor& operator=(const JpegCompressor&) = delete;

    void run(void (*step)(JpegCompressor&)) { runJpegStep(trap, failure, step, *this); }
};

namespace {

using Compressor = JpegCompressor;

Compressor& compressorOf(j_compress_ptr cinfo) {
    return *reinterpret_cast<OutputDestination*>(cinfo->dest)->compressor;
}

void pass(j_compress_ptr cinfo, std::size_t bytes) {
    Compressor& c = compressorOf(cinfo);
    try {
        c.bytes.write(c.buffer.data(), bytes);
    } catch (...) {
        c.failure.keepThrown();
        ERREXIT(cinfo, JERR_FILE_WRITE);
    }
}

void initDestination(j_compress_ptr cinfo) {
    Compressor& c = compressorOf(cinfo);
    c.destination.manager.next_output_byte = c.buffer.data();
    c.destination.manager.free_in_buffer = c.buffer.size();
}

boolean emptyOutputBuffer(j_compress_ptr cinfo) {
    // The whole buffer is full, whatever free_in_buffer says.
    pass(cinfo, compressorOf(cinfo).buffer.size());
    initDestination(cinfo);
    return TRUE;
}

void termDestination(j_compress_ptr cinfo) {
    Compressor& c = compressorOf(cinfo);
    pass(cinfo, c.buffer.size() - c.destination.manager.free_in_buffer);
}

// The steps own nothing: a fatal error leaves them by longjmp.

void startStep(Compressor& c) {
    j_compress_ptr cinfo = &c.cinfo;
    jpeg_create_compress(cinfo);
    jpeg_destination_mgr& destination = c.destination.manager;
    destination.init_destination = initDestination;
    destination.empty_output_buffer = emptyOutputBuffer;
    destination.term_destination = termDestination;
    cinfo->dest = &destination;
    cinfo->image_width = JDIMENSION(c.width);
    cinfo->image_height = JDIMENSION(c.height);
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, c.options.quality, TRUE);
    if (!c.options.subsampled()) {
        cinfo->comp_info[0].h_samp_factor = 1;
        cinfo->comp_info[0].v_samp_factor = 1;
    }
    if (c.options.progressive) jpeg_simple_progression(cinfo);
    cinfo->optimize_coding = c.options.optimize ? TRUE : FALSE;
    const PictureMetadata* m = c.metadata ? &*c.metadata : nullptr;
    if (m && m->hasResolution() && m->unit != PictureMetadata::Unit::None) {
        double x = 0, y = 0;
        cinfo->density_unit = m->perInchOrCentimetre(x, y) ? 1 : 2;
        const auto density = [](double v) {
            v += 0.5;
            return UINT16(v < 1 ? 1 : v > 65535 ? 65535 : v);
        };
        cinfo->X_density = density(x);
        cinfo->Y_density = density(y);
    }
    jpeg_start_compress(cinfo, TRUE);
    if (!m) return;
    if (!c.exifMarker.empty()) {
        // After the marker's code and length, and the lead.
        c.exifAt = c.bytes.position() + (c.buffer.size() - c.destination.manager.free_in_buffer) +
                   4 + exif::JpegLead.size();
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, c.exifMarker.data(), unsigned(c.exifMarker.size()));
    }
    for (const std::string& marker : c.xmpMarkers)
        jpeg_write_marker(cinfo, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(marker.data()),
                          unsigned(marker.size()));
    if (!m->icc.empty()) jpeg_write_icc_profile(cinfo, m->icc.data(), unsigned(m->icc.size()));
    if (!c.iptcMarker.empty())
        jpeg_write_marker(cinfo, JPEG_APP0 + 13, c.iptcMarker.data(),
                          unsigned(c.iptcMarker.size()));
    for (const PictureMetadata::Text& comment : m->texts)
        jpeg_write_marker(cinfo, JPEG_COM, reinterpret_cast<const JOCTET*>(comment.text.data()),
                          unsigned(comment.text.size()));
}

void rowsStep(Compressor& c) {
    // libjpeg only reads its input rows.
    auto rows = const_cast<JSAMPARRAY>(c.rows);
    for (int done = 0; done < c.count;)
        done += int(jpeg_write_scanlines(&c.cinfo, rows + done, JDIMENSION(c.count - done)));
}

void finishStep(Compressor& c) {
    jpeg_finish_compress(&c.cinfo);
}

} // namespace

JpegWriter::JpegWriter(ByteSink& sink, const JpegOptions& options)
    : sink_(sink), options_(options) {}

JpegWriter::~JpegWriter() = default;

// libjpeg keeps a few rows of each component on their way through colour
// conversion, subsampling and the transform: well under 64 bytes a column,
// plus its tables. A progressive file or tables made for the picture take
// a second pass over all of its coefficients, which the library keeps: 64
// of 2 bytes for each block of each component, the blocks rounded up to
// whole MCUs (16 x 16 pixels subsampled, 8 x 8 not).
std::uint64_t JpegWriter::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    std::uint64_t bytes = addBytes(WriteBytes + (std::uint64_t(1) << 20),
                                   multiplyBytes(64, std::uint64_t(format.width)));
    if (options_.progressive || options_.optimize) {
        const std::uint64_t mcu = options_.subsampled() ? 16 : 8;
        const std::uint64_t across = (std::uint64_t(format.width) + mcu - 1) / mcu;
        const std::uint64_t down = (std::uint64_t(format.height) + mcu - 1) / mcu;
        // Blocks per MCU: 4 of luma and 1 of each colour, or 1 of each.
        const std::uint64_t blocks = options_.subsampled() ? 6 : 3;
        bytes = addBytes(bytes, multiplyBytes(multiplyBytes(across, down), blocks * 128));
    }
    // The thumbnail's, of the class the block's own gives (the block may
    // not yet have been through outgoingMetadata()).
    if (const PictureMetadata* m = format.metadata.get()) {
        int w = m->exifThumbnailWidth, h = m->exifThumbnailHeight;
        if (w == 0 && !m->exif.empty()) exif::thumbnailSize(m->exif.data(), m->exif.size(), w, h);
        if (w > 0 && h > 0)
            bytes = addBytes(bytes, addBytes(ExifThumbnail::memoryFor(w, h),
                                             multiplyBytes(4, std::uint64_t(format.width))));
    }
    return bytes;
}

void JpegWriter::start(const RowFormat& format) {
    JpegCompressor* const started = steps_.start(format);
    if (!started) return;
    JpegCompressor& c = *started;
    c.bytes = SinkCursor(sink_);
    c.width = format.width;
    c.height = format.height;
    c.options = options_;
    if (format.metadata) {
        c.metadata = outgoingMetadata(*format.metadata, MetadataCarrier::Jpeg);
        const PictureMetadata& m = *c.metadata;
        if (!m.exif.empty()) {
            c.exifMarker.assign(exif::JpegLead.begin(), exif::JpegLead.end());
            c.exifMarker.insert(c.exifMarker.end(), m.exif.begin(), m.exif.end());
            // A file that can be written at a place gets a thumbnail of the
            // picture where the photo's was, in room kept for it at the end
            // of the block and filled in once the last row is in.
            const std::size_t kept = (m.exif.size() + 1) / 2 * 2;
            const std::size_t free = exif::MaxBlockBytes;
            const std::size_t wanted = std::min(
                ThumbnailRoom, std::size_t(std::min(m.exifThumbnailWidth, 640)) *
                                       std::size_t(std::min(m.exifThumbnailHeight, 640)) * 3 / 4 +
                                   MinThumbnailRoom);
            const std::size_t room = kept < free ? std::min(wanted, free - kept) : 0;
            if (m.exifThumbnailWidth > 0 && m.exifThumbnailHeight > 0 && sink_.canWriteAt() &&
                room >= MinThumbnailRoom) {
                c.thumbnail.emplace(format.width, format.height, m.exifThumbnailWidth,
                                    m.exifThumbnailHeight);
                c.thumbnailRoom = room;
                c.exifMarker.resize(c.exifMarker.size() + room, 0);
            }
        }
        if (!m.xmp.empty()) c.xmpMarkers = xmp::jpegMarkers(m.xmp);
        if (!m.iptc.empty()) c.iptcMarker = photoshop::jpegMarker(m.iptc);
    }
    c.run(startStep);
}

void JpegWriter::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (JpegCompressor* c = steps_.get(); c && c->thumbnail) c->thumbnail->take(y, count, rows);
    steps_.putRows(count, rows, rowsStep);
}

void JpegWriter::finish() {
    steps_.finish(finishStep, [this](JpegCompressor& c) {
        if (!c.thumbnail) return;
        const std::vector<std::uint8_t>& block = c.metadata->exif;
        const std::size_t most = block.size() + c.thumbnailRoom;
        // The directory and its two rationals come before the JPEG.
        const std::vector<std::uint8_t> jpeg = c.thumbnail->jpeg(c.thumbnailRoom - 128);
        const std::vector<std::uint8_t> full = exif::withThumbnail(block, jpeg, most);
        if (full.size() > block.size()) sink_.writeAt(c.exifAt, full.data(), full.size());
    });
}
