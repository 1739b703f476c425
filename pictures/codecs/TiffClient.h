// libtiff's side of the library boundary (LibraryStep.h), for the TIFF
// reader and writer alike.
//
// libtiff returns a failure rather than jumping, and reports it first
// through the error handler set in the open options: ours keeps the
// library's first message in the LibraryFailure given as the handler's
// data, and the caller of the call that failed throws: what a client
// function of ours threw (the input's read error, the sink's write
// error), else "Out of memory" or Error::tiff() with libtiff's text.
// Handlers are given to each file opened (no process-wide state);
// warnings are kept in the same LibraryFailure, for a reader to hand on as
// Error::tiffWarning(), except those about tags libtiff does not know,
// which say nothing about the picture.
#pragma once

#include "LibraryStep.h"

#include <string>
#include <tiffio.h>

class Error;

// Open options with our handlers, keeping libtiff's words in failure.
// Throws Error::outOfMemory() when libtiff cannot make them.
class TiffOpenOptions {
public:
    explicit TiffOpenOptions(LibraryFailure& failure);
    ~TiffOpenOptions();
    TiffOpenOptions(const TiffOpenOptions&) = delete;
    TiffOpenOptions& operator=(const TiffOpenOptions&) = delete;

    TIFFOpenOptions* get() const { return options_; }

private:
    TIFFOpenOptions* options_;
};

// Our error for libtiff's text; the text libtiff leaves empty gives
// silentError.
Error tiffError(const std::string& text, Error (*silentError)());

// The client functions that do nothing for a file in our hands: closing is
// ours to do, and nothing is mapped.
int tiffClose(thandle_t);
int tiffMap(thandle_t, void**, toff_t*);
void tiffUnmap(thandle_t, void*, toff_t);
