/*
 * Connects libpng's callbacks to the LibraryFailure behind its error pointer: a failure's text is
 * kept before the jump abandons the frame, a warning's without a code.
 */
#include "PngErrors.h"

#include "Error.h"

void pngFailed(png_structp png, png_const_charp message) {
    static_cast<LibraryFailure*>(png_get_error_ptr(png))->keepText(message ? message : "");
    png_longjmp(png, 1);
}

void pngWarned(png_structp png, png_const_charp message) {
    static_cast<LibraryFailure*>(png_get_error_ptr(png))->keepWarning(0, message);
}

Error pngError(const std::string& text) {
    if (saysOutOfMemory(text)) return Error::outOfMemory();
    return Error::png(text);
}
