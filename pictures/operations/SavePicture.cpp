/*
 * Sends a picture's rows through a format writer into a sink: memory for pictureFileBytes(), or
 * for the two saves a temporary file, which takes the target's place once writePicture() has
 * returned.
 */
#include "SavePicture.h"

#include "ByteSink.h"
#include "Picture.h"
#include "PictureRows.h"

void writePicture(const Picture& picture, FormatId format, ByteSink& sink) {
    const auto writer = makeWriter(format, sink);
    // The writers take Rgb24 rows, so the picture's rows pass through this adapter first.
    Rgb24Rows rgb(*writer);
    sendRows(picture, rgb);
}

QByteArray pictureFileBytes(const Picture& picture, FormatId format) {
    MemorySink sink;
    writePicture(picture, format, sink);
    return sink.bytes();
}

void saveResultAsBmp(const Picture& result, const QString& path, FileSync sync) {
    writeFileAtomically(
        path, [&](ByteSink& file) { writePicture(result, FormatId::Bmp, file); }, sync);
}

void saveResultAsJpeg(const Picture& result, const QString& path, FileSync sync) {
    writeFileAtomically(
        path, [&](ByteSink& file) { writePicture(result, FormatId::Jpeg, file); }, sync);
}
