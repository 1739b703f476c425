// The short way for the commonest run: a complete uncompressed 24-bit
// bitmap that only the open's bitmap branch reads (the path names .bmp or
// .BMP and no JPEG literal), going to a bitmap. Its rows are read from the
// file straight into the edge pass and go from the pass straight into the
// new file, with no picture made on either side and the same bytes out as
// the way through pictures. Nothing here needs Qt, so that findedges can
// take this way without loading it.
#pragma once

#include "Words.h"

#include <functional>
#include <string>

struct ConversionSettings {
    int depth = DefaultDepth;
    bool findEdges = true;
    bool jpeg = false;
    // Each output on the disk before it replaces the old file.
    bool sync = false;
};

// The source picture as read.
struct SourceInfo {
    int width = 0;
    int height = 0;
    int bitsPerPixel = 0;
};

// Paths in the system's encoding (UTF-8), as given. False, having done
// nothing, when the input is not such a file (or the settings ask for
// JPEG): the way through pictures then reads it and says what is wrong with
// it. Otherwise sets `read`, calls onRead (when given) before the pass and
// writes the output atomically; throws Error when that fails.
bool convertPlainBitmap(const std::string& input, const std::string& output,
                        const ConversionSettings& settings, bool& read,
                        const std::function<void(const SourceInfo&)>& onRead = {});
