/*
 * Both tests share one exact substring search and are independent, so a path can pass both.
 */
#include "PicturePaths.h"

#include <initializer_list>

namespace {

bool containsAny(std::string_view path, std::initializer_list<std::string_view> literals) {
    for (std::string_view literal : literals)
        if (path.find(literal) != std::string_view::npos) return true;
    return false;
}

} // namespace

bool pathNamesJpeg(std::string_view path) {
    // photo.Jpg matches none of these, as find compares bytes.
    return containsAny(path, {".jpg", ".JPG", ".jpeg", ".JPEG"});
}

bool pathNamesBitmap(std::string_view path) {
    return containsAny(path, {".bmp", ".BMP"});
}
