// Picture files held in memory, made and read through the program's own
// writers and readers (tests that use these link pictures_ops).
#pragma once

#include "FileBytes.h"
#include "OpenPicture.h"
#include "Picture.h"
#include "SavePicture.h"

#include <QByteArray>

inline QByteArray jpegBytesOf(const Picture& picture) {
    return pictureFileBytes(picture, FormatId::Jpeg);
}

inline QByteArray bmpBytesOf(const Picture& picture) {
    return pictureFileBytes(picture, FormatId::Bmp);
}

// Where a JPEG file's first frame header (its 0xFF) starts, searched from
// `from` on; -1 where there is none.
inline qsizetype frameHeaderAt(const QByteArray& jpeg, qsizetype from = 2) {
    for (qsizetype i = from; i + 9 < jpeg.size(); ++i) {
        const auto marker = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
            marker != 0xC8 && marker != 0xCC)
            return i;
    }
    return -1;
}

// A JPEG file with its frame header's height and width rewritten.
inline QByteArray withFrameSize(QByteArray jpeg, int width, int height) {
    if (const qsizetype at = frameHeaderAt(jpeg); at >= 0) {
        putBig16(jpeg, at + 5, std::uint16_t(height));
        putBig16(jpeg, at + 7, std::uint16_t(width));
    }
    return jpeg;
}

inline Picture bmpPictureOf(const QByteArray& bytes) {
    return readPictureBytes(bytes, PictureFileKind::Bitmap);
}

inline Picture jpegPictureOf(const QByteArray& bytes, bool eightBitDisplay = false) {
    return readPictureBytes(bytes, PictureFileKind::Jpeg, OpenSettings{eightBitDisplay});
}
