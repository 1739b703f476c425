// libFuzzer target: the bitmap reader on a byte source holding the input.
// A reader may refuse the bytes with an Error; anything else (a crash, a
// sanitizer report, an exception of another kind, a picture that breaks
// its own invariants) is a finding.
#include "BmpReader.h"
#include "ByteSource.h"
#include "Error.h"
#include "Picture.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource source(data, size);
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
    } catch (const Error&) {
    }
    return 0;
}
