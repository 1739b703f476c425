// The open's path rules (OpenPicture.h), apart from the reading, for the
// command-line tool's own look at a path.
#include "OpenPicture.h"

#include <initializer_list>

namespace {

bool containsAny(const QString& path, std::initializer_list<QLatin1StringView> literals) {
    for (QLatin1StringView literal : literals)
        if (path.contains(literal, Qt::CaseSensitive)) return true;
    return false;
}

} // namespace

bool pathNamesJpeg(const QString& path) {
    return containsAny(path, {QLatin1StringView(".jpg"), QLatin1StringView(".JPG"),
                              QLatin1StringView(".jpeg"), QLatin1StringView(".JPEG")});
}

bool pathNamesBitmap(const QString& path) {
    return containsAny(path, {QLatin1StringView(".bmp"), QLatin1StringView(".BMP")});
}
