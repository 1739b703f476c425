/*
 * Builds image files in memory, decodes them by independent means and runs readers over them, so
 * that tests can compare results without files on disk. The bitmap helpers make padded rows, stack
 * them in file order and wrap them in headers whose fields a test may set to inconsistent values.
 * The JPEG half drives libjpeg in steps handed to runJpegStep: a job object holds the library
 * state, the error trap and pointers to the caller's data, and its destructor releases the
 * library's memory. readRows feeds bytes to a reader and collects its picture, format and
 * warnings, and readFailure runs the same path for the error message.
 */
#include "ReadTestSupport.h"

#include "ByteInput.h"
#include "Error.h"
#include "FileBytes.h"
#include "JpegErrors.h"
#include "PictureRows.h"
#include "Thrown.h"

#include <QString>
#include <cstdlib>
#include <sstream>

namespace {

void padRow(QByteArray& row) {
    while (row.size() % 4)
        row.append('\0');
}

} // namespace

// Header fields are written as given, without checking them against each other, so a test can
// describe a malformed file. The parts are built separately first because the offset and the file
// size depend on their lengths.
QByteArray bmpFile(const BmpFields& f) {
    QByteArray info;
    appendLittle32(info, f.headerSize);
    if (f.headerSize == 12) {
        appendLittle16(info, std::uint16_t(f.width));
        appendLittle16(info, std::uint16_t(f.height));
        appendLittle16(info, f.planes);
        appendLittle16(info, f.bitsPerPixel);
    } else {
        appendLittle32(info, std::uint32_t(f.width));
        appendLittle32(info, std::uint32_t(f.height));
        appendLittle16(info, f.planes);
        appendLittle16(info, f.bitsPerPixel);
        appendLittle32(info, f.compression);
        appendLittle32(info, std::uint32_t(f.pixels.size()));
        appendLittle32(info, 2835);
        appendLittle32(info, 2835);
        appendLittle32(info, f.colorsUsed);
        appendLittle32(info, 0);
        // Four masks bring the block to 56 bytes, absent ones being zero. The resize below then
        // fits it to headerSize: 52 cuts the fourth mask off, while 108 and 124 fill the rest with
        // zeros.
        if (f.headerSize > 40) {
            for (std::size_t i = 0; i < 4; ++i)
                appendLittle32(info, i < f.masks.size() ? f.masks[i] : 0);
        }
        info.resize(f.headerSize, '\0');
        // Here the masks follow the header instead of being part of it. They still go into info,
        // so the computed offset counts them: three masks and no palette or gap give 14 + 40 + 12
        // = 66.
        if (f.headerSize == 40)
            for (std::uint32_t mask : f.masks)
                appendLittle32(info, mask);
    }
    QByteArray palette;
    for (ColorValue c : f.palette) {
        palette.append(char(blueOf(c)));
        palette.append(char(greenOf(c)));
        palette.append(char(redOf(c)));
        if (f.headerSize != 12) palette.append('\0');
    }
    // An explicit pixelOffset changes only this field. The bytes stay where they are, and the file
    // size below still counts what is really there.
    const std::uint32_t offset =
        f.pixelOffset.value_or(std::uint32_t(14 + info.size() + palette.size() + f.gap.size()));
    QByteArray file("BM");
    appendLittle32(
        file, std::uint32_t(14 + info.size() + palette.size() + f.gap.size() + f.pixels.size()));
    appendLittle32(file, 0);
    appendLittle32(file, offset);
    return file + info + palette + f.gap + f.pixels;
}

QByteArray bmpRow24(const std::vector<ColorValue>& colors) {
    QByteArray row;
    for (ColorValue c : colors) {
        row.append(char(blueOf(c)));
        row.append(char(greenOf(c)));
        row.append(char(redOf(c)));
    }
    padRow(row);
    return row;
}

// Packs indices with the first pixel in the highest bits. bits must divide 8, since a byte is
// written only when filled lands on exactly 8. With 4 bits, {1, 2, 3} gives 0x12, then 0x30 from
// the leftover step, then two zero bytes of padding.
QByteArray bmpRowIndices(int bits, const std::vector<int>& indices) {
    QByteArray row;
    int acc = 0, filled = 0;
    for (int index : indices) {
        // The mask keeps an index too large for its bits from spilling into the pixels before it.
        acc = acc << bits | (index & ((1 << bits) - 1));
        filled += bits;
        if (filled == 8) {
            row.append(char(acc));
            acc = filled = 0;
        }
    }
    if (filled) row.append(char(acc << (8 - filled)));
    padRow(row);
    return row;
}

QByteArray bmpRow16(const std::vector<std::uint16_t>& values) {
    QByteArray row;
    for (std::uint16_t v : values)
        appendLittle16(row, v);
    padRow(row);
    return row;
}

QByteArray bmpRow32(const std::vector<std::uint32_t>& values) {
    QByteArray row;
    for (std::uint32_t v : values)
        appendLittle32(row, v);
    // No padding is needed, as each value already fills 4 bytes.
    return row;
}

QByteArray bmpRows(const std::vector<QByteArray>& topFirst, bool topDown) {
    QByteArray all;
    if (topDown)
        for (const QByteArray& row : topFirst)
            all += row;
    else
        for (auto it = topFirst.rbegin(); it != topFirst.rend(); ++it)
            all += *it;
    return all;
}

std::string compareToGrid(const Picture& picture, int width, const PixelGrid& grid) {
    // The height follows from the grid: 6 colours at width 3 make 2 rows. Width 0 gives height 0
    // rather than a division by zero.
    const int height = width ? int(grid.size()) / width : 0;
    std::ostringstream out;
    // Sizes are compared first, so the loop below asks only for pixels that both sides have.
    if (picture.width() != width || picture.height() != height) {
        out << "size " << picture.width() << "x" << picture.height() << ", expected " << width
            << "x" << height;
        return out.str();
    }
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const ColorValue got = picture.pixel(x, y);
            const ColorValue want = grid[std::size_t(y * width + x)];
            if (got != want) {
                out << std::hex << "pixel (" << std::dec << x << ", " << y << ") is 0x" << std::hex
                    << got << ", expected 0x" << want;
                return out.str();
            }
        }
    return {};
}

// ---- JPEG -------------------------------------------------------------------

namespace {

struct EncodeJob {
    jpeg_compress_struct cinfo{};
    JpegErrorTrap trap;
    LibraryFailure failure;
    int width = 0, height = 0, components = 0;
    const std::vector<JSAMPLE>* samples = nullptr;
    const JpegEncoding* encoding = nullptr;
    // "Exif\0\0" and the block, made before the step, which may take nothing
    // from the heap of its own.
    QByteArray exifMarker;
    unsigned char* out = nullptr;
    unsigned long outSize = 0;

    // The trap must be in place before jpeg_create_compress, which already reports its errors
    // through cinfo.err and keeps that pointer when it clears the struct.
    EncodeJob() { cinfo.err = installJpegErrorTrap(trap); }
    ~EncodeJob() {
        jpeg_destroy_compress(&cinfo);
        // jpeg_mem_dest allocates with malloc when given a null buffer and leaves the release to
        // its caller.
        std::free(out);
    }
};

// The order matters: jpeg_set_defaults reads the input colour space, and jpeg_set_colorspace
// resets the sampling factors and the Adobe flag, so both come before the lines that override
// those.
void encodeStep(EncodeJob& job) {
    jpeg_compress_struct& c = job.cinfo;
    const JpegEncoding& e = *job.encoding;
    jpeg_create_compress(&c);
    jpeg_mem_dest(&c, &job.out, &job.outSize);
    c.image_width = JDIMENSION(job.width);
    c.image_height = JDIMENSION(job.height);
    c.input_components = job.components;
    c.in_color_space = e.input;
    jpeg_set_defaults(&c);
    if (e.file) jpeg_set_colorspace(&c, *e.file);
    jpeg_set_quality(&c, e.quality, TRUE);
    if (c.num_components == 3) {
        c.comp_info[0].h_samp_factor = e.lumaH;
        c.comp_info[0].v_samp_factor = e.lumaV;
    } else {
        // Four-component files: no subsampling, so flat inks stay exact.
        for (int i = 0; i < c.num_components; ++i)
            c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
    }
    if (e.adobeMarker) c.write_Adobe_marker = *e.adobeMarker ? TRUE : FALSE;
    if (e.progressive) jpeg_simple_progression(&c);
    c.arith_code = e.arithmetic ? TRUE : FALSE;
    c.restart_interval = unsigned(e.restartInterval);
    if (e.densityUnit) {
        c.density_unit = UINT8(e.densityUnit);
        c.X_density = UINT16(e.density);
        c.Y_density = UINT16(e.density);
    }
    // Extra markers are accepted only after this call and before the first scanline, hence the
    // position of the blocks below.
    jpeg_start_compress(&c, TRUE);
    if (!e.exif.isEmpty()) {
        const QByteArray& marker = job.exifMarker;
        jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(marker.constData()),
                          unsigned(marker.size()));
    }
    // A profile too long for one marker is split over several by the library, which the plain
    // marker calls do not do.
    if (!e.icc.isEmpty())
        jpeg_write_icc_profile(&c, reinterpret_cast<const JOCTET*>(e.icc.constData()),
                               unsigned(e.icc.size()));
    for (const auto& [code, contents] : e.markers)
        jpeg_write_marker(&c, code, reinterpret_cast<const JOCTET*>(contents.constData()),
                          unsigned(contents.size()));
    const std::size_t stride = std::size_t(job.width) * std::size_t(job.components);
    // jpeg_write_scanlines advances next_scanline, which both picks the row and ends the loop.
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = const_cast<JSAMPLE*>(job.samples->data()) + c.next_scanline * stride;
        jpeg_write_scanlines(&c, &row, 1);
    }
    // Only this call flushes the last bytes and stores the final buffer and length in job.out and
    // job.outSize.
    jpeg_finish_compress(&c);
}

// Lives across two steps: headerStep leaves the decompression started and rowsStep continues it.
// jpeg and out are borrowed and must outlive the job.
struct DecodeJob {
    jpeg_decompress_struct cinfo{};
    JpegErrorTrap trap;
    LibraryFailure failure;
    const QByteArray* jpeg = nullptr;
    std::vector<JSAMPLE>* out = nullptr;

    DecodeJob() { cinfo.err = installJpegErrorTrap(trap); }
    ~DecodeJob() { jpeg_destroy_decompress(&cinfo); }
};

void headerStep(DecodeJob& job) {
    jpeg_create_decompress(&job.cinfo);
    jpeg_mem_src(&job.cinfo, reinterpret_cast<const unsigned char*>(job.jpeg->constData()),
                 static_cast<unsigned long>(job.jpeg->size()));
    jpeg_read_header(&job.cinfo, TRUE);
    // jpeg_read_header sets defaults for these fields and jpeg_start_decompress fixes them, so
    // they can be chosen only between the two.
    job.cinfo.out_color_space = JCS_RGB;
    job.cinfo.dct_method = JDCT_ISLOW;
    job.cinfo.do_block_smoothing = TRUE;
    jpeg_start_decompress(&job.cinfo);
}

void rowsStep(DecodeJob& job) {
    jpeg_decompress_struct& d = job.cinfo;
    const std::size_t stride = std::size_t(d.output_width) * 3;
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = job.out->data() + d.output_scanline * stride;
        jpeg_read_scanlines(&d, &row, 1);
    }
}

} // namespace

QByteArray encodeJpeg(int width, int height, const std::vector<JSAMPLE>& samples,
                      const JpegEncoding& encoding) {
    EncodeJob job;
    job.width = width;
    job.height = height;
    job.components = encoding.input == JCS_GRAYSCALE ? 1 : encoding.input == JCS_CMYK ? 4 : 3;
    job.samples = &samples;
    job.encoding = &encoding;
    // The explicit length 6 keeps both zero bytes; without it the text would end after "Exif".
    if (!encoding.exif.isEmpty()) job.exifMarker = QByteArray("Exif\0\0", 6) + encoding.exif;
    runJpegStep(job.trap, job.failure, encodeStep, job);
    // Copies the bytes, because the job frees its buffer on return.
    return QByteArray(reinterpret_cast<const char*>(job.out), qsizetype(job.outSize));
}

// a rises from 0 to 255 left to right and b top to bottom; each channel mixes them differently.
// The top right corner, a = 255 and b = 0, gives 191, 63, 0 and 127. A single component takes the
// last mix, the mean of both. components may be at most 4.
std::vector<JSAMPLE> smoothSamples(int width, int height, int components) {
    std::vector<JSAMPLE> samples(std::size_t(width) * std::size_t(height) *
                                 std::size_t(components));
    std::size_t i = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // The lower bound of 1 avoids dividing by zero in a picture one pixel wide.
            const int a = x * 255 / std::max(1, width - 1);
            const int b = y * 255 / std::max(1, height - 1);
            const int channels[4] = {(3 * a + b) / 4, (a + 3 * b) / 4, (255 - a + b) / 2,
                                     (a + b) / 2};
            for (int c = 0; c < components; ++c)
                samples[i++] = JSAMPLE(components == 1 ? channels[3] : channels[c]);
        }
    return samples;
}

std::vector<JSAMPLE> bareDecodeRgb(const QByteArray& jpeg, int* width, int* height) {
    DecodeJob job;
    job.jpeg = &jpeg;
    std::vector<JSAMPLE> out;
    job.out = &out;
    runJpegStep(job.trap, job.failure, headerStep, job);
    *width = int(job.cinfo.output_width);
    *height = int(job.cinfo.output_height);
    // The size is known only after the header step, and growing the vector here leaves rowsStep
    // nothing to allocate itself.
    out.resize(std::size_t(*width) * std::size_t(*height) * 3);
    runJpegStep(job.trap, job.failure, rowsStep, job);
    return out;
}

namespace {

// The rows into a 24-bit picture (8-bit for indices) whatever bits the
// format gives, which are kept apart.
class KeepFormat : public PictureSink {
public:
    void start(const RowFormat& format) override {
        format_ = format;
        PictureSink::start(rowsOf(format));
    }
    // Must reduce the format just as start does, so the estimate is for the picture that start
    // really sets up.
    std::uint64_t memoryFor(const RowFormat& format) const override {
        return PictureSink::memoryFor(rowsOf(format));
    }
    void warn(const Error& warning) override { warnings_.push_back(warning.utf8Message()); }
    RowFormat format_;
    std::vector<std::string> warnings_;

private:
    // Takes its argument by value, so the format kept in format_ retains its own depth: one of 48
    // bits is stored as such while its rows go in at 24.
    static RowFormat rowsOf(RowFormat format) {
        format.bitsPerPixel = format.layout == RowLayout::Indexed8 ? 8 : 24;
        return format;
    }
};

} // namespace

RowsRead readRows(const QByteArray& bytes, RowReader read) {
    MemoryInput input(bytes.constData(), std::size_t(bytes.size()));
    KeepFormat sink;
    read(input, sink);
    return {sink.take(), sink.format_, sink.warnings_};
}

QString readFailure(const QByteArray& bytes, RowReader read, CallSite where) {
    // Passing where on makes a missing error show up at the test's own line instead of here. The
    // rows read are discarded.
    return thrownMessage([&] { readRows(bytes, read); }, where);
}
