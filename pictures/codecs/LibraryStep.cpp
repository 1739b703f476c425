#include "LibraryStep.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

void LibraryFailure::keepText(const char* text) noexcept {
    if (textBytes_ > 0 || !text) return;
    textBytes_ = std::min(std::strlen(text), text_.size() - 1);
    std::memcpy(text_.data(), text, textBytes_);
}

void LibraryFailure::keepText(const char* format, std::va_list arguments) noexcept {
    if (textBytes_ > 0 || !format) return;
    const int n = std::vsnprintf(text_.data(), text_.size(), format, arguments);
    textBytes_ = n <= 0 ? 0 : std::min(std::size_t(n), text_.size() - 1);
}
