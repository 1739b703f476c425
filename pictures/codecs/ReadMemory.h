// The readers' one check of a picture's memory before they take it.
#pragma once

#include "Rows.h"

#include <cstdint>

// The memory a read of this format takes, the reader's own and that of
// every sink after it: a claim past UnbackedClaimBytes (Memory.h) that the
// file does not back is refused with "Out of memory", and so is one the
// process cannot have. The claim is never less than the picture would take
// in memory, whether or not the sinks keep it, since a sink that streams
// still spends the time and the disk on every row. What is left of the cap
// is what the sinks may take as the rows call for it (format.roomToGrow).
void requireReadMemory(std::uint64_t own, const RowSink& sink, RowFormat& format, bool backed);
