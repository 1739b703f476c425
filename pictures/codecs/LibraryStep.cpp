/*
 * Keeps the first failure and a few distinct warnings in fixed arrays rather than on the heap,
 * since the library's frames are still on the stack. Each warning goes through keepWarning(),
 * which asks keepsWarning() whether it deserves a slot. passWarnings() later frees the slots but
 * not the record of what was seen, so a repeat stays silent.
 */
#include "LibraryStep.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string_view>

bool saysOutOfMemory(const std::string& text) {
    static constexpr std::string_view Memory = "memory";
    return std::search(text.begin(), text.end(), Memory.begin(), Memory.end(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) == b;
           }) != text.end();
}

void LibraryFailure::keepText(const char* text) noexcept {
    if (textBytes_ > 0 || !text) return;
    textBytes_ = std::min(std::strlen(text), text_.size() - 1);
    std::memcpy(text_.data(), text, textBytes_);
}

void LibraryFailure::keepText(const char* format, std::va_list arguments) noexcept {
    if (textBytes_ > 0 || !format) return;
    const int n = std::vsnprintf(text_.data(), text_.size(), format, arguments);
    // vsnprintf returns the length the whole text would have, so 600 characters count as the 511
    // that fit.
    textBytes_ = n <= 0 ? 0 : std::min(std::size_t(n), text_.size() - 1);
}

bool LibraryFailure::keepsWarning(int code, const char* text) noexcept {
    if (code != 0) {
        if (warnedOf(code)) return false;
        // Marked even when no slot is free, so warnedOf() is true for a dropped warning too.
        codesSeen_[std::size_t(code)] = true;
        return warningCount_ < warnings_.size();
    }
    const std::size_t hash = std::hash<std::string_view>{}(std::string_view(text));
    for (std::size_t i = 0; i < textsSeenCount_; ++i)
        if (textsSeen_[i] == hash) return false;
    // With the slots full the hash is not recorded, so the same words can still be kept after
    // passWarnings().
    if (textsSeenCount_ == textsSeen_.size() || warningCount_ == warnings_.size()) return false;
    textsSeen_[textsSeenCount_++] = hash;
    return true;
}

void LibraryFailure::keepWarning(int code, const char* text) noexcept {
    if (!text) text = "";
    // A code the bitset cannot index counts as none and is told apart by its words.
    if (code < 0 || code >= 256) code = 0;
    if (!keepsWarning(code, text)) return;
    KeptWarning& kept = warnings_[warningCount_++];
    kept.code = code;
    const std::size_t bytes = std::min(std::strlen(text), kept.text.size() - 1);
    std::memcpy(kept.text.data(), text, bytes);
    kept.text[bytes] = '\0';
}

void LibraryFailure::keepWarning(int code, const char* format, std::va_list arguments) noexcept {
    char text[200];
    const int n = format ? std::vsnprintf(text, sizeof text, format, arguments) : 0;
    if (n < 0) text[0] = '\0';
    keepWarning(code, text);
}
