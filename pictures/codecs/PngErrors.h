// libpng's side of the library boundary (LibraryStep.h), for the PNG reader
// and writer alike.
//
// libpng reports a failure by calling the error function, which must not
// return: ours keeps the library's text in the LibraryFailure given to
// png_create_* as the error pointer and jumps back into the running step,
// which then throws: what a callback of ours threw, else "Out of memory" or
// Error::png() with libpng's text. Warnings (benign errors among them) are
// kept in the same LibraryFailure, for the reader to hand on as
// Error::pngWarning().
#pragma once

#include "LibraryStep.h"

#include <png.h>
#include <string>

class Error;

// The error and warning functions, for png_create_*: the error pointer
// must be the LibraryFailure the steps run with.
[[noreturn]] void pngFailed(png_structp png, png_const_charp message);
void pngWarned(png_structp png, png_const_charp message);

// Our error for libpng's text.
Error pngError(const std::string& text);

// Runs step(state) under libpng's jump, and throws once it failed.
template <class State>
void runPngStep(png_structp png, LibraryFailure& failure, void (*step)(State&), State& state) {
    runLibraryStep(png_jmpbuf(png), failure, pngError, step, state);
}
