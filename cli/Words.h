// What findedges makes of single words of its command line, in terms of
// their bytes, so that the program and its command module read them alike.
#pragma once

#include <string_view>

// The depth slider's start position in the window program.
inline constexpr int DefaultDepth = 49;
inline constexpr int MaxDepth = 255;

// A depth: one to three digits, at most MaxDepth.
inline bool parseDepth(std::string_view text, int& depth) {
    if (text.empty() || text.size() > 3) return false;
    int value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > MaxDepth) return false;
    depth = value;
    return true;
}

// An output name that asks for JPEG: it ends in ".jpg" or ".jpeg", in any
// letter case.
inline bool outputNamesJpeg(std::string_view path) {
    const auto endsWith = [path](std::string_view end) {
        if (path.size() < end.size()) return false;
        const std::string_view tail = path.substr(path.size() - end.size());
        for (std::size_t i = 0; i < end.size(); ++i) {
            const char c = tail[i];
            if ((c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c) != end[i]) return false;
        }
        return true;
    };
    return endsWith(".jpg") || endsWith(".jpeg");
}
