// The one boundary between libpng's error handling and ours, for the PNG
// reader and writer alike.
//
// libpng reports a failure by calling the error function, which must not
// return: ours notes the library's text and jumps back to runPngStep, which
// throws our Error once the jump has left libpng's frames. A step owns no
// object with a destructor and must not throw; what the input or the sink
// threw inside a callback is carried past libpng in the trap and rethrown.
#pragma once

#include <csetjmp>
#include <exception>
#include <png.h>
#include <string>

struct PngTrap {
    // What libpng said, and what our own callbacks caught.
    std::string failure;
    std::exception_ptr callbackFailure;
};

// The error function and a silent warning function, for png_create_*:
// the error pointer must be the trap.
[[noreturn]] void pngFailed(png_structp png, png_const_charp message);
void pngWarned(png_structp png, png_const_charp message);

// Throws what the trap holds: the callback's failure, "Out of memory", or
// Error::png(libpng's text).
[[noreturn]] void throwPngFailure(const PngTrap& trap);

// Runs step(state) under libpng's jump and throws when libpng failed.
template <class State>
void runPngStep(png_structp png, PngTrap& trap, void (*step)(State&), State& state) {
    // A frame of its own: nothing in it has a destructor, so the jump skips
    // nothing.
    const auto finished = [](png_structp p, void (*s)(State&), State& st) {
        if (setjmp(png_jmpbuf(p)) != 0) return false;
        s(st);
        return true;
    };
    if (!finished(png, step, state)) throwPngFailure(trap);
}
