// Picture files held in memory, made and read through the program's own
// writers and readers (tests that use these link pictures_ops).
#pragma once

#include "OpenPicture.h"
#include "Picture.h"
#include "SavePicture.h"

#include <QByteArray>

inline QByteArray encodeJpeg(const Picture& picture) {
    return pictureFileBytes(picture, OutputFormat::Jpeg);
}

inline QByteArray bmpBytesOf(const Picture& picture) {
    return pictureFileBytes(picture, OutputFormat::Bmp);
}

// A JPEG file with its frame header's height and width rewritten.
inline QByteArray withFrameSize(QByteArray jpeg, int width, int height) {
    for (qsizetype i = 2; i + 9 < jpeg.size(); ++i) {
        const auto marker = uchar(jpeg[i + 1]);
        if (uchar(jpeg[i]) == 0xFF && marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 &&
            marker != 0xC8 && marker != 0xCC) {
            jpeg[i + 5] = char(height >> 8);
            jpeg[i + 6] = char(height & 0xFF);
            jpeg[i + 7] = char(width >> 8);
            jpeg[i + 8] = char(width & 0xFF);
            return jpeg;
        }
    }
    return jpeg;
}

inline Picture bmpPictureOf(const QByteArray& bytes) {
    return readPictureBytes(bytes, PictureFileKind::Bitmap);
}

inline Picture jpegPictureOf(const QByteArray& bytes, bool eightBitDisplay = false) {
    return readPictureBytes(bytes, PictureFileKind::Jpeg, OpenSettings{eightBitDisplay});
}
