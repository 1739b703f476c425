#include "BmpHeaders.h"

#include "ByteInput.h"
#include "Error.h"

namespace bmp_headers {

namespace {

// Skips on to the field at offset from the file's start.
void skipTo(InputCursor& in, std::uint64_t start, std::uint32_t offset) {
    if (!in.skip(start + offset - in.position())) throw Error::streamRead();
}

} // namespace

BmpHeader readHeaders(InputCursor& in) {
    BmpHeader h;
    const std::uint64_t start = in.position();
    // The signature, checked by the caller, the file size and the
    // reserved fields: nothing needed.
    skipTo(in, start, at::PixelOffset);
    h.pixelOffset = in.u32();

    const std::uint32_t headerBytes = in.u32();
    int planes = 0;
    std::uint32_t read = 4;
    bool masksInHeader = false;
    if (headerBytes == CoreHeaderBytes) {
        h.core = true;
        h.width = in.u16();
        h.height = in.u16();
        planes = in.u16();
        h.bitsPerPixel = in.u16();
        read = CoreHeaderBytes;
    } else if (headerBytes >= InfoHeaderBytes) {
        const std::int32_t width = in.i32();
        const std::int32_t height = in.i32();
        planes = in.u16();
        h.bitsPerPixel = in.u16();
        h.compression = in.u32();
        // The image size (0 is allowed for uncompressed files, so we
        // measure instead) and the resolution: not needed.
        skipTo(in, start, at::ColorsUsed);
        h.colorsUsed = in.u32();
        skipTo(in, start, at::InfoHeaderEnd); // the colours important
        read = InfoHeaderBytes;
        if (headerBytes >= InfoHeaderWithMasksBytes) {
            for (std::uint32_t& mask : h.masks)
                mask = in.u32();
            read = InfoHeaderWithMasksBytes;
            masksInHeader = true;
        }
        // Left at 0 (refused below) when out of range; INT32_MIN has no
        // positive counterpart.
        if (width > 0 && height != 0 && height != std::numeric_limits<std::int32_t>::min()) {
            h.width = width;
            h.topDown = height < 0;
            h.height = h.topDown ? -height : height;
        }
    } else {
        throw Error::bitmapNotValid();
    }
    if (!in.skip(headerBytes - read)) throw Error::streamRead();

    if (planes != 1) throw Error::bitmapNotValid();
    switch (h.bitsPerPixel) {
    case 1:
    case 4:
    case 8:
    case 16:
    case 24:
    case 32:
        break;
    default:
        throw Error::bitmapNotValid();
    }
    const bool formOk =
        h.compression == BiRgb || (h.compression == BiRle8 && h.bitsPerPixel == 8) ||
        (h.compression == BiRle4 && h.bitsPerPixel == 4) ||
        (h.compression == BiBitfields && (h.bitsPerPixel == 16 || h.bitsPerPixel == 32));
    if (!formOk || h.width <= 0 || h.height <= 0) throw Error::bitmapNotValid();
    // Run-length bitmaps are bottom-up by definition; the system refuses
    // a top-down one.
    if (h.topDown && h.compression != BiRgb && h.compression != BiBitfields)
        throw Error::bitmapNotValid();

    if (h.compression == BiBitfields) {
        if (!masksInHeader) {
            for (std::uint32_t& mask : h.masks)
                mask = in.u32();
        }
        if ((h.masks[0] | h.masks[1] | h.masks[2]) == 0) throw Error::bitmapNotValid();
    } else if (h.bitsPerPixel == 16) {
        h.masks = {0x7C00, 0x03E0, 0x001F};
    } else if (h.bitsPerPixel == 32) {
        h.masks = {0x00FF0000, 0x0000FF00, 0x000000FF};
    }
    return h;
}

} // namespace bmp_headers
