// libFuzzer target: the bitmap reader on a byte source holding the input.
// A reader may refuse the bytes with an Error; anything else (a crash, a
// sanitizer report, an exception of another kind, a picture that breaks
// its own invariants) is a finding. Where the look at a plain 24-bit file's
// pixels in place finds them, they must lie inside the input and be the
// very pixels the reader gives.
#include "BmpReader.h"
#include "ByteSource.h"
#include "Error.h"
#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource source(data, size);
    const std::optional<Bmp24Pixels> inPlace = completeBmp24Pixels(source);
    if (source.position() != 0) std::abort(); // the look leaves the source alone
    try {
        const Picture picture = readBmp(source);
        if (source.remaining() != 0) std::abort(); // a read takes the whole source
        if (!picture.isEmpty()) {
            // Touch the corners through the ordinary accessor: the pixels
            // must be there, every one of them written.
            volatile ColorValue sink =
                picture.pixel(0, 0) ^ picture.pixel(picture.width() - 1, picture.height() - 1);
            (void)sink;
        }
        if (inPlace) {
            if (picture.width() != inPlace->width || picture.height() != inPlace->height)
                std::abort();
            for (int y = 0; y < inPlace->height; ++y) {
                const std::uint8_t* row = inPlace->first + std::ptrdiff_t(y) * inPlace->stride;
                if (row < data || row + 3 * std::size_t(inPlace->width) > data + size) std::abort();
                if (std::size_t(row - data) !=
                    inPlace->firstOffset + std::ptrdiff_t(y) * inPlace->stride)
                    std::abort();
                const std::uint8_t* read = picture.constRow(y);
                for (int x = 0; x < inPlace->width; ++x) {
                    if (row[3 * x] != read[3 * x + 2] || row[3 * x + 1] != read[3 * x + 1] ||
                        row[3 * x + 2] != read[3 * x])
                        std::abort();
                }
            }
        }
    } catch (const Error&) {
        if (inPlace) std::abort(); // the reader takes every such file
    }
    return 0;
}
