#include "JpegWriter.h"

#include "ByteSink.h"
#include "Error.h"
#include "JpegErrors.h"
#include "Picture.h"

#include <cstdio>
#include <cstdlib>
#include <jerror.h>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace {

// Everything the compression step needs, as plain pointers: the step runs
// under the libjpeg error trap and may be left by a jump.
struct CompressJob {
    jpeg_compress_struct* cinfo;
    const Picture* picture;
    int quality;
    // A width x 3 buffer for pictures not held as R, G, B bytes; null when
    // the rows can go to the library as they are.
    unsigned char* rgbRow;
    unsigned char** bytes; // malloc'd by libjpeg's memory destination
    unsigned long* size;
};

void compressStep(void* context) {
    const CompressJob& job = *static_cast<const CompressJob*>(context);
    jpeg_compress_struct* cinfo = job.cinfo;
    jpeg_create_compress(cinfo);
    jpeg_mem_dest(cinfo, job.bytes, job.size);
    cinfo->image_width = JDIMENSION(job.picture->width());
    cinfo->image_height = JDIMENSION(job.picture->height());
    cinfo->input_components = 3;
    cinfo->in_color_space = JCS_RGB;
    jpeg_set_defaults(cinfo);
    jpeg_set_quality(cinfo, job.quality, TRUE);
    jpeg_start_compress(cinfo, TRUE);
    while (cinfo->next_scanline < cinfo->image_height) {
        const int y = int(cinfo->next_scanline);
        JSAMPROW row;
        if (job.rgbRow) {
            job.picture->rowToRgb(y, job.rgbRow);
            row = job.rgbRow;
        } else {
            // libjpeg only reads its input rows.
            row = const_cast<JSAMPROW>(job.picture->constRow(y));
        }
        jpeg_write_scanlines(cinfo, &row, 1);
    }
    jpeg_finish_compress(cinfo);
}

struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};
using CompressedBytes = std::unique_ptr<unsigned char, FreeBytes>;

// Compresses the whole picture; an empty picture gives no bytes.
CompressedBytes compressPicture(const Picture& picture, int quality, unsigned long& size) {
    size = 0;
    if (picture.isEmpty()) return {};
    std::vector<unsigned char> rgbRow;
    try {
        if (picture.storageFormat() != QImage::Format_RGB888)
            rgbRow.resize(std::size_t(picture.width()) * 3);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    JpegErrorTrap trap;
    jpeg_compress_struct cinfo{};
    cinfo.err = installJpegErrorTrap(trap);
    CompressJob job{&cinfo, &picture, quality, rgbRow.empty() ? nullptr : rgbRow.data(),
                    &out,   &outSize};
    const int code = runJpegStep(trap, compressStep, &job);
    jpeg_destroy_compress(&cinfo);
    // The destination's buffer is ours to free whether or not it finished.
    CompressedBytes bytes(out);
    // libjpeg running out of memory is the same failure as ours doing so.
    if (code == JERR_OUT_OF_MEMORY) throw Error::outOfMemory();
    if (code != 0) throw jpegError(code);
    size = outSize;
    return bytes;
}

} // namespace

QByteArray encodeJpeg(const Picture& picture, int quality) {
    unsigned long size = 0;
    const CompressedBytes bytes = compressPicture(picture, quality, size);
    if (size > static_cast<unsigned long>(std::numeric_limits<qsizetype>::max()))
        throw Error::outOfMemory();
    try {
        return QByteArray(reinterpret_cast<const char*>(bytes.get()), qsizetype(size));
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

void writeJpeg(const Picture& picture, ByteSink& sink, int quality) {
    unsigned long size = 0;
    const CompressedBytes bytes = compressPicture(picture, quality, size);
    if (size > 0) sink.write(bytes.get(), size);
}
