// The open's path rules (see PictureFiles.h) on a path's bytes: the formats
// a path names. The literals are ASCII, so looking for them in the UTF-8
// bytes finds exactly what looking for them in the text does.
#pragma once

#include <string_view>

bool pathNamesJpeg(std::string_view path);
bool pathNamesBitmap(std::string_view path);
