// Picture files held in memory, made and read through the program's own
// writers and readers (tests that use these link pictures_ops).
#pragma once

#include "ByteSink.h"
#include "OpenPicture.h"
#include "Picture.h"
#include "SavePicture.h"

#include <QByteArray>

inline QByteArray pictureFileBytes(const Picture& picture, OutputFormat format) {
    MemorySink sink;
    writePicture(picture, format, sink);
    return sink.bytes();
}

inline QByteArray encodeJpeg(const Picture& picture) {
    return pictureFileBytes(picture, OutputFormat::Jpeg);
}

inline QByteArray bmpBytesOf(const Picture& picture) {
    return pictureFileBytes(picture, OutputFormat::Bmp);
}

inline Picture bmpPictureOf(const QByteArray& bytes) {
    return readPictureBytes(bytes, PictureFileKind::Bitmap);
}

inline Picture jpegPictureOf(const QByteArray& bytes, bool eightBitDisplay = false) {
    return readPictureBytes(bytes, PictureFileKind::Jpeg, OpenSettings{eightBitDisplay});
}
