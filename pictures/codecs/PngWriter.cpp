// libpng's failures leave the steps by its jump (PngErrors.h,
// LibraryStep.h). The steps own nothing with a destructor.
#include "PngWriter.h"

#include "ByteSink.h"
#include "Error.h"
#include "Memory.h"
#include "MetadataText.h"
#include "OutgoingMetadata.h"
#include "PngErrors.h"

#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

struct PngCompressor {
    png_structp png = nullptr;
    png_infop info = nullptr;
    // libpng writes a chunk's contents a byte at a time.
    std::unique_ptr<BufferedSink> buffered;
    SinkCursor bytes;
    LibraryFailure failure;

    // For the steps.
    int width = 0;
    int height = 0;
    // What the file carries of the picture's metadata, and its texts as
    // libpng takes them.
    std::optional<PictureMetadata> metadata;
    std::vector<std::string> textBytes;
    std::vector<png_text> texts;
    const std::uint8_t* const* rows = nullptr;
    int count = 0;

    ~PngCompressor() { png_destroy_write_struct(&png, &info); }
    void run(void (*step)(PngCompressor&)) { runPngStep(png, failure, step, *this); }
};

namespace {

void writeBytes(png_structp png, png_bytep data, png_size_t size) {
    auto* c = static_cast<PngCompressor*>(png_get_io_ptr(png));
    try {
        c->bytes.write(data, size);
    } catch (...) {
        c->failure.keepThrown();
        png_error(png, "write failed");
    }
}

void flushBytes(png_structp) {}

void startStep(PngCompressor& c) {
    png_set_write_fn(c.png, &c, writeBytes, flushBytes);
    // libpng's own guard against huge pictures (1,000,000 pixels a side)
    // is for readers; a file of ours may be as large as the format allows.
    png_set_user_limits(c.png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    png_set_IHDR(c.png, c.info, png_uint_32(c.width), png_uint_32(c.height), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    if (const PictureMetadata* m = c.metadata ? &*c.metadata : nullptr) {
        // A profile libpng finds unfit for an RGB picture is a warning, and
        // left out.
        png_set_benign_errors(c.png, 1);
        if (!m->icc.empty() && m->icc.size() <= 0xFFFFFFFFu)
            png_set_iCCP(c.png, c.info, "ICC profile", PNG_COMPRESSION_TYPE_BASE, m->icc.data(),
                         png_uint_32(m->icc.size()));
        if (!m->exif.empty() && m->exif.size() <= 0xFFFFFFFFu)
            png_set_eXIf_1(c.png, c.info, png_uint_32(m->exif.size()),
                           const_cast<png_bytep>(m->exif.data()));
        if (!c.texts.empty()) png_set_text(c.png, c.info, c.texts.data(), int(c.texts.size()));
        const png_uint_32 x = m->pixelsPerMetre(m->xResolution);
        const png_uint_32 y = m->pixelsPerMetre(m->yResolution);
        if (x > 0 && y > 0 && x <= 0x7FFFFFFF && y <= 0x7FFFFFFF)
            png_set_pHYs(c.png, c.info, x, y, PNG_RESOLUTION_METER);
    }
    png_write_info(c.png, c.info);
}

// Texts of more bytes than this are compressed.
constexpr std::size_t PlainTextBytes = 1024;

// The texts as libpng takes them: Latin-1 ones as tEXt or zTXt, others as
// iTXt, the XMP as an uncompressed iTXt (as readers that scan for it want).
void prepareTexts(PngCompressor& c) {
    const PictureMetadata& m = *c.metadata;
    c.textBytes.reserve(2 * m.texts.size() + 1);
    const auto kept = [&](std::string bytes) {
        c.textBytes.push_back(std::move(bytes));
        return c.textBytes.back().data();
    };
    if (!m.xmp.empty()) {
        png_text t{};
        t.compression = PNG_ITXT_COMPRESSION_NONE;
        t.key = const_cast<char*>("XML:com.adobe.xmp");
        t.text = kept(m.xmp);
        t.itxt_length = m.xmp.size();
        c.texts.push_back(t);
    }
    for (const PictureMetadata::Text& text : m.texts) {
        std::string keyword, latin1;
        if (!metadata_text::toLatin1(text.keyword, keyword)) continue;
        png_text t{};
        t.key = kept(keyword);
        const bool large = text.text.size() > PlainTextBytes;
        if (metadata_text::toLatin1(text.text, latin1)) {
            t.compression = large ? PNG_TEXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
            t.text_length = latin1.size();
            t.text = kept(std::move(latin1));
        } else {
            t.compression = large ? PNG_ITXT_COMPRESSION_zTXt : PNG_ITXT_COMPRESSION_NONE;
            t.itxt_length = text.text.size();
            t.text = kept(text.text);
        }
        c.texts.push_back(t);
    }
}

void rowsStep(PngCompressor& c) {
    for (int i = 0; i < c.count; ++i)
        png_write_row(c.png, c.rows[i]);
}

void finishStep(PngCompressor& c) {
    png_write_end(c.png, nullptr);
}

} // namespace

PngWriter::PngWriter(ByteSink& sink) : sink_(sink) {}

PngWriter::~PngWriter() = default;

// libpng keeps the row, the one before it and the filters' trials, and
// zlib its window and tables.
std::uint64_t PngWriter::memoryFor(const RowFormat& format) const {
    if (format.isEmpty()) return 0;
    return addBytes(std::uint64_t(1) << 20, multiplyBytes(16, std::uint64_t(format.width)));
}

void PngWriter::start(const RowFormat& format) {
    PngCompressor* const started = steps_.start(format);
    if (!started) return;
    PngCompressor& c = *started;
    c.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &c.failure, pngFailed, pngWarned);
    if (c.png) c.info = png_create_info_struct(c.png);
    if (!c.png || !c.info) throw Error::outOfMemory();
    c.buffered = std::make_unique<BufferedSink>(sink_);
    c.bytes = SinkCursor(*c.buffered);
    c.width = format.width;
    c.height = format.height;
    if (format.metadata) {
        c.metadata = outgoingMetadata(*format.metadata, MetadataCarrier::Png);
        prepareTexts(c);
    }
    c.run(startStep);
}

void PngWriter::putRows(int, int count, const std::uint8_t* const* rows) {
    steps_.putRows(count, rows, rowsStep);
}

void PngWriter::finish() {
    steps_.finish(finishStep, [](PngCompressor& c) { c.buffered->flush(); });
}
