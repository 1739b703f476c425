/*
 * Routes libtiff's error and warning callbacks into a LibraryFailure, whose text becomes an Error
 * only after the failed call has returned.
 */
#include "TiffClient.h"

#include "Error.h"

#include <cstdarg>
#include <cstring>

namespace {

// The nonzero result tells libtiff the message is dealt with, so its process-wide handler is not
// called as well.
int keepMessage(TIFF*, void* failure, const char*, const char* format, va_list arguments) {
    static_cast<LibraryFailure*>(failure)->keepText(format, arguments);
    return 1;
}

int keepWarning(TIFF*, void* failure, const char*, const char* format, va_list arguments) {
    // Cameras and editors write private tags by the dozen.
    if (format && std::strstr(format, "Unknown field with tag")) return 1;
    // The handler has no warning number to pass on, hence the 0.
    static_cast<LibraryFailure*>(failure)->keepWarning(0, format, arguments);
    return 1;
}

} // namespace

// Only the address of failure is stored, so it must outlive every file opened with these options.
TiffOpenOptions::TiffOpenOptions(LibraryFailure& failure) : options_(TIFFOpenOptionsAlloc()) {
    if (!options_) throw Error::outOfMemory();
    TIFFOpenOptionsSetErrorHandlerExtR(options_, keepMessage, &failure);
    TIFFOpenOptionsSetWarningHandlerExtR(options_, keepWarning, &failure);
}

TiffOpenOptions::~TiffOpenOptions() {
    TIFFOpenOptionsFree(options_);
}

Error tiffError(const std::string& text, Error (*silentError)()) {
    if (saysOutOfMemory(text)) return Error::outOfMemory();
    if (text.empty()) return silentError();
    return Error::tiff(text);
}

int tiffClose(thandle_t) {
    return 0;
}

// Zero means no mapping, so libtiff falls back on the read and seek functions.
int tiffMap(thandle_t, void**, toff_t*) {
    return 0;
}

void tiffUnmap(thandle_t, void*, toff_t) {}
