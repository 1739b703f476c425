#include "Error.h"

#include <cstring>

std::string Error::describe(int errnum) {
    if (errnum == 0) return {};
    char buffer[256];
    // GNU strerror_r: the text may or may not be put into the buffer.
    return ::strerror_r(errnum, buffer, sizeof buffer);
}
