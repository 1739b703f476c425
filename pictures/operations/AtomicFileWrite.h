// Writing a file so that a failure never costs the user the file that was
// there before: the bytes go to a temporary file in the same folder, which
// takes the target's place only once it is complete and flushed.
#pragma once

#include <QString>
#include <functional>

class ByteSink;

// Checks that `path` may be created or replaced, then hands `write` a sink
// on a temporary file beside it and, when `write` returns, puts the
// temporary in place of `path`. The replaced file's permissions carry over.
//
// Throws Error::cannotCreate(path) when the file may not be created or
// replaced (no such folder, no right to write in it, a read-only file, a
// folder of that name), Error::streamWrite() when the bytes cannot all be
// written, Error::outOfMemory() when memory runs out, and whatever `write`
// throws. On every failure the file at `path` is left as it was and no
// temporary remains.
void writeFileAtomically(const QString& path, const std::function<void(ByteSink&)>& write);

// The check writeFileAtomically() makes before it starts: throws
// Error::cannotCreate(path) as described there.
void checkMayCreateFile(const QString& path);
