// The open into the SOURCE window's picture: a branch's rows go into a new
// picture, which replaces the source only once the whole file is read.
#include "OpenPicture.h"

#include "ByteInput.h"
#include "Error.h"
#include "Picture.h"
#include "PictureRows.h"

#include <QFile>

namespace {

// The picture a branch reads from the input.
Picture readInto(ByteInput& input, PictureFileKind kind, const OpenSettings& settings) {
    PictureSink sink;
    readPictureRows(input, kind, sink, settings);
    return sink.take();
}

} // namespace

Picture readPictureFile(const QString& path, PictureFileKind kind, const OpenSettings& settings) {
    PictureSink sink;
    readPictureFileRows(QFile::encodeName(path).toStdString(), kind, sink, settings);
    return sink.take();
}

Picture readPictureBytes(const QByteArray& bytes, PictureFileKind kind,
                         const OpenSettings& settings) {
    MemoryInput input(bytes.constData(), std::size_t(bytes.size()));
    return readInto(input, kind, settings);
}

void openPicture(const QString& path, Picture& source, const OpenSettings& settings,
                 const std::function<void(const QString&)>& showMessage) {
    const std::string bytes = QFile::encodeName(path).toStdString();
    runOpenBranches(
        bytes, settings,
        [&](ByteInput& input, PictureFileKind kind) {
            // The picture read is this branch's temporary: it shares its
            // pixels with the source after the copy and is gone when the
            // branch ends.
            const Picture read = readInto(input, kind, settings);
            source = read;
        },
        [&](const std::string& message, const Error*) {
            showMessage(QString::fromStdString(message));
        });
}
