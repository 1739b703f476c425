// libjpeg's side of the library boundary (LibraryStep.h).
//
// libjpeg reports a fatal error by calling error_exit, which must not
// return. Ours jumps back into the step that was running, which then
// throws: what a callback of ours threw, else Error::jpeg() with the
// library's message code and its words ("Out of memory" when the library
// ran out). Warnings are kept in the LibraryFailure the trap is given (a
// truncated file, for one, still decodes, and says so), trace messages
// dropped.
//
// Use:
//     JpegErrorTrap trap;
//     LibraryFailure failure;      // a callback keeps what it throws here
//     jpeg_decompress_struct cinfo{};
//     cinfo.err = installJpegErrorTrap(trap);
//     runJpegStep(trap, failure, openStep, state);   // jpeg_create_decompress(...)
//     ...                                            // jpeg_destroy_* on every path
#pragma once

#include "Error.h"
#include "LibraryStep.h"

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>
#include <optional>
#include <string>

// libjpeg's error manager and the place a fatal error jumps back to. The
// manager must stay the first member: error_exit finds the trap through
// cinfo->err.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
    // Where the library's warnings are kept; null: dropped.
    LibraryFailure* warnings = nullptr;
    // The library's own words for the fatal error, made as it is raised.
    char text[JMSG_LENGTH_MAX] = {};
};

// Sets up trap's manager; store the result in cinfo.err before
// jpeg_create_compress/decompress.
jpeg_error_mgr* installJpegErrorTrap(JpegErrorTrap& trap);

// Our error for the fatal error the trap's manager holds: the message code,
// with the library's words as the reason ("Not a JPEG file: starts with
// 0x89 0x50"), which the command line shows and the windows do not.
Error jpegFailure(const JpegErrorTrap& trap);

// Our words for a warning libjpeg gave with this message code and text;
// none for one that says no more than a warning kept before it (a marker
// hit early, once the file has been found to end early).
std::optional<Error> jpegWarningOf(const LibraryFailure& kept, int code, const std::string& text);

// Runs step(state) under the trap, and throws once it failed. The libjpeg
// object is then only fit for jpeg_destroy.
template <class State>
void runJpegStep(JpegErrorTrap& trap, LibraryFailure& failure, void (*step)(State&), State& state) {
    runLibraryStep(
        trap.jump, failure, [&trap](const std::string&) { return jpegFailure(trap); }, step, state);
}
