// The open operation: path tests, the two branches and their messages.
#include "OpenPicture.h"

#include "BmpReader.h"
#include "ByteSource.h"
#include "Error.h"
#include "FileBytes.h"
#include "JpegReader.h"
#include "Picture.h"

#include <new>

namespace {

const QString FormatMessage = QStringLiteral("Please open a valid bitmap .BMP or .JPEG /JPG file");
const QString BranchFailurePrefix =
    QStringLiteral("Please use valid pictures with valid filenames ");

void runBranch(const QString& path, PictureFileKind kind, Picture& source,
               const OpenSettings& settings,
               const std::function<void(const QString&)>& showMessage) {
    QString failure;
    try {
        // The picture read is this branch's temporary: it shares its pixels
        // with the source after the copy and is gone when the scope ends.
        const Picture read = readPictureFile(path, kind, settings);
        source = read;
        return;
    } catch (const Error& error) {
        failure = BranchFailurePrefix + error.message();
    }
    showMessage(failure);
}

} // namespace

Picture readPictureFile(const QString& path, PictureFileKind kind, const OpenSettings& settings) {
    try {
        const FileBytes file(path);
        ByteSource bytes = file.source();
        if (kind == PictureFileKind::Jpeg)
            return readJpeg(bytes, JpegReadOptions{settings.eightBitDisplay});
        return readBmp(bytes);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

void openPicture(const QString& path, Picture& source, const OpenSettings& settings,
                 const std::function<void(const QString&)>& showMessage) {
    const bool jpeg = pathNamesJpeg(path);
    if (jpeg) runBranch(path, PictureFileKind::Jpeg, source, settings, showMessage);
    const bool bitmap = pathNamesBitmap(path);
    if (bitmap) runBranch(path, PictureFileKind::Bitmap, source, settings, showMessage);
    if (!jpeg && !bitmap) showMessage(FormatMessage);
}
