// libFuzzer target: the PNG reader on an input held in memory, its rows
// checked as they come (RowsCheck.h). A reader may refuse the bytes with an
// Error; anything else (a crash, a sanitizer report, an exception of another
// kind, rows that break the rules of the hand-over) is a finding.
//
// Every chunk's CRC is made right before the reader sees the bytes (when
// the input's last byte is even, as IEND's CRC ends), so that a change
// inside a chunk reaches the code behind the check instead of stopping at
// it; inputs ending in an odd byte keep their CRCs as they are, so the
// check itself is fuzzed too.
#include "ByteInput.h"
#include "ByteOrder.h"
#include "Error.h"
#include "PngReader.h"
#include "RowsCheck.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>
#include <zlib.h>

namespace {

// Chunk after chunk from the signature on, each CRC over its type and data
// rewritten; stops at the first chunk that runs past the end.
void fixCrcs(std::vector<std::uint8_t>& png) {
    std::size_t at = 8;
    while (at + 12 <= png.size()) {
        const std::uint32_t length = loadBig32(png.data() + at);
        if (length > png.size() - at - 12) return;
        const uLong crc = ::crc32(0, png.data() + at + 4, uInt(length + 4));
        std::uint8_t* out = png.data() + at + 8 + length;
        for (int i = 0; i < 4; ++i)
            out[i] = std::uint8_t(crc >> (24 - 8 * i));
        at += 12 + length;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> bytes(data, data + size);
    if (size > 0 && (data[size - 1] & 1) == 0) fixCrcs(bytes);
    MemoryInput input(bytes.data(), bytes.size());
    try {
        RowsCheck rows;
        readPng(input, rows);
        if (!rows.finished()) std::abort();
    } catch (const Error&) {
    }
    return 0;
}
