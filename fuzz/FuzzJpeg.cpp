// libFuzzer target: the JPEG decode as the open operation runs it, from
// the bytes of a whole file. The input's length picks the display setting
// (odd: an 8-bit display, so libjpeg's colour reduction runs too); bytes
// after the end of a JPEG stream change nothing else, so the fuzzer reaches
// both forms of every file.
#include "ByteSource.h"
#include "Error.h"
#include "JpegReader.h"
#include "Picture.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ByteSource source(data, size);
    try {
        const Picture picture = readJpeg(source, JpegReadOptions{(size & 1) != 0});
        if (!picture.isEmpty()) {
            volatile ColorValue sink = picture.pixel(picture.width() - 1, picture.height() - 1);
            (void)sink;
        }
    } catch (const Error&) {
    }
    return 0;
}
