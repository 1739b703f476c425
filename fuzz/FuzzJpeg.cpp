// libFuzzer target: the JPEG decode as the open operation runs it, from
// the bytes of a whole file, its rows checked as they come (RowsCheck.h).
// The input's length picks the display setting (odd: an 8-bit display, so
// libjpeg's colour reduction runs too); bytes after the end of a JPEG
// stream change nothing else, so the fuzzer reaches both forms of every
// file.
#include "ByteInput.h"
#include "Error.h"
#include "JpegReader.h"
#include "RowsCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    try {
        RowsCheck rows;
        readJpeg(input, rows, JpegReadOptions{(size & 1) != 0});
        if (!rows.finished()) std::abort();
    } catch (const Error&) {
    }
    return 0;
}
