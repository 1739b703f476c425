// The splash shape as stored in the resources, read from the bytes without
// the program's own reader: rectangles relative to the splash's top-left.
#pragma once

#include "FileBytes.h"
#include "TestSupport.h"

#include <QRect>
#include <QRegion>

inline QRegion storedSplashShape() {
    const QByteArray mask2 = readAllBytes(sourcePath("resources/shape/splash.mask2"));
    // A byte count, the region data's 32-byte header, then rectangles whose
    // right and bottom are exclusive.
    QRegion region;
    for (qsizetype at = 4 + 32; at + 16 <= mask2.size(); at += 16) {
        const int left = int(little32(mask2, at)), top = int(little32(mask2, at + 4));
        const int right = int(little32(mask2, at + 8)), bottom = int(little32(mask2, at + 12));
        region += QRect(left, top, right - left, bottom - top);
    }
    return region;
}
