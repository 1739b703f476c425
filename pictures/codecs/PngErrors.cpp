#include "PngErrors.h"

#include "Error.h"

void pngFailed(png_structp png, png_const_charp message) {
    auto* trap = static_cast<PngTrap*>(png_get_error_ptr(png));
    // Only plain characters are copied here; the text is made an Error once
    // the jump has left libpng.
    if (trap->failure.empty()) trap->failure.assign(message ? message : "");
    png_longjmp(png, 1);
}

void pngWarned(png_structp, png_const_charp) {}

void throwPngFailure(const PngTrap& trap) {
    if (trap.callbackFailure) std::rethrow_exception(trap.callbackFailure);
    if (trap.failure.find("memory") != std::string::npos) throw Error::outOfMemory();
    throw Error::png(trap.failure);
}
