// libFuzzer target: the bitmap reader on an input held in memory, its rows
// checked as they come (RowsCheck.h), and the same rows through the edge
// pass. A reader may refuse the bytes with an Error; anything else (a
// crash, a sanitizer report, an exception of another kind, rows that break
// the rules of the hand-over) is a finding.
#include "BmpReader.h"
#include "ByteInput.h"
#include "EdgePass.h"
#include "Error.h"
#include "RowsCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    bool read = false;
    try {
        RowsCheck rows;
        readBmp(input, rows);
        if (!rows.finished()) std::abort();
        read = true;
    } catch (const Error&) {
    }
    // A file that reads, reads again the same way, through the pass.
    try {
        RowsCheck result;
        edges::EdgePass pass(result, int(size % 256));
        Rgb24Rows rgb(pass);
        readBmp(input, rgb);
        if (!read || !result.finished()) std::abort();
    } catch (const Error&) {
        if (read) std::abort();
    }
    return 0;
}
