// libFuzzer target: the WebP reader on an input held in memory, its rows
// checked as they come (RowsCheck.h). A reader may refuse the bytes with an
// Error; anything else (a crash, a sanitizer report, an exception of another
// kind, rows that break the rules of the hand-over) is a finding.
#include "ByteInput.h"
#include "Error.h"
#include "RowsCheck.h"
#include "WebpReader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    try {
        RowsCheck rows;
        readWebp(input, rows);
        if (!rows.finished()) std::abort();
    } catch (const Error&) {
    }
    return 0;
}
