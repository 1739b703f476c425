// The readers' one check of a picture's memory before they take it.
#pragma once

#include "Rows.h"

#include <cstdint>

// What a file's bytes back: the most bytes a read may take on their word,
// beyond UnbackedClaimBytes (Memory.h), which a header's word alone buys.
// Each reader says how much picture its bytes can hold (a compressed
// stream at the most its compression makes of a byte).
//
// A buffer a reader takes because of a number in the file (a row, a band,
// a strip or a row of tiles) must be backed by the file on its own, or fit
// under UnbackedClaimBytes: "Out of memory" otherwise.
void requireBacked(std::uint64_t bytes, std::uint64_t backing);

// The memory a read of this format takes, the reader's own and that of
// every sink after it. The file backs the read when its bytes hold the
// picture (pictureBacked) and what the sinks take for a row of its width
// (the pass's state, a writer's row) is within what they back; a claim
// past UnbackedClaimBytes that the file does not back is refused with "Out
// of memory", and so is one the process cannot have. The claim is never
// less than the picture would take in memory, whether or not the sinks
// keep it, since a sink that streams still spends the time and the disk
// on every row. What is left of the cap is what the sinks may take as the
// rows call for it (format.roomToGrow).
void requireReadMemory(std::uint64_t own, const RowSink& sink, RowFormat& format,
                       bool pictureBacked, std::uint64_t backing);
