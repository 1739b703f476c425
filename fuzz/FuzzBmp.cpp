// libFuzzer target: the bitmap reader on an input held in memory, its rows
// checked as they come (RowsCheck.h), and the same rows through the edge
// pass. A reader may refuse the bytes with an Error; anything else (a
// crash, a sanitizer report, an exception of another kind, rows that break
// the rules of the hand-over) is a finding. The pass runs on pictures of a
// few megapixels at most: a header can claim a picture of hundreds of
// millions of pixels that its file does not hold, which the reader gives
// as rows of zeros, and the pass over those only costs time.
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
        if (std::uint64_t(rows.format().width) * std::uint64_t(rows.format().height) > 4'000'000)
            return 0;
    } catch (const Error&) {
    }
    // A file that reads, reads again the same way, through the pass; and
    // once more into a result that can start over, on strips, where the
    // pass guesses the heads: the same rows come out in the end.
    std::uint64_t hashes[2] = {0, 1};
    for (const bool guessing : {false, true}) {
        try {
            RowsCheck result(true, guessing);
            const edges::PassThreads threads{guessing ? 2 : 1, 0, 64};
            edges::EdgePass pass(result, int(size % 256), threads);
            Rgb24Rows rgb(pass);
            readBmp(input, rgb);
            if (!read || !result.finished()) std::abort();
            hashes[guessing] = result.hash();
        } catch (const Error&) {
            if (read) std::abort();
        }
    }
    if (read && hashes[0] != hashes[1]) std::abort();
    return 0;
}
