// The one boundary between libjpeg's error handling and ours.
//
// libjpeg reports a fatal error by calling error_exit, which must not
// return. Ours jumps back to runJpegStep, which turns the library's
// message code into Error::jpeg(code). Warnings and trace messages
// are dropped without a word (a truncated file, for one, still decodes).
//
// Use:
//     JpegErrorTrap trap;
//     jpeg_decompress_struct cinfo{};
//     cinfo.err = installJpegErrorTrap(trap);
//     runJpegStepOrThrow(trap, createStep, &state);   // jpeg_create_decompress(...)
//     ...                                             // jpeg_destroy_* on every path
//
// A step leaves by longjmp when libjpeg fails, skipping its own frame and
// the library's: it must own no object with a destructor and must not
// throw. Keep C++ objects in the caller and hand the step plain pointers.
#pragma once

#include <csetjmp>
#include <cstdio> // jpeglib.h needs FILE and size_t declared first
#include <jpeglib.h>

// libjpeg's error manager and the place a fatal error jumps back to. The
// manager must stay the first member: error_exit finds the trap through
// cinfo->err.
struct JpegErrorTrap {
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

using JpegStep = void (*)(void* context);

// Sets up trap's manager; store the result in cinfo.err before
// jpeg_create_compress/decompress.
jpeg_error_mgr* installJpegErrorTrap(JpegErrorTrap& trap);

// Runs step(context). Returns 0 when it finished, else the library's message
// code of the fatal error that stopped it (never 0 for an error). The libjpeg
// object is then only fit for jpeg_destroy.
int runJpegStep(JpegErrorTrap& trap, JpegStep step, void* context) noexcept;

// As runJpegStep, but a fatal error throws Error::jpeg(code).
void runJpegStepOrThrow(JpegErrorTrap& trap, JpegStep step, void* context);
