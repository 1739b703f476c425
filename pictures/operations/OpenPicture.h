// The open operation of the window program: the handler asks the user for
// a path and hands it here (a cancelled dialog never gets here). The rules
// and messages are those of PictureFiles.h; a branch that reads its file
// replaces the source picture (raising its change notification), a branch
// that fails leaves the source as it was.
#pragma once

#include "PictureFiles.h"

#include <QByteArray>
#include <QString>
#include <functional>

class Picture;

inline bool pathNamesJpeg(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return pathNamesJpeg(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}
inline bool pathNamesBitmap(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return pathNamesBitmap(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Reads the whole file as the given kind into a picture, exactly as the
// open's branch does (for the dialog's preview). Throws Error: "Cannot open
// file <path>", the reader's own messages, "Out of memory".
Picture readPictureFile(const QString& path, PictureFileKind kind, const OpenSettings& settings);
// The same for a file's bytes held in memory (the layouts' stored pictures).
Picture readPictureBytes(const QByteArray& bytes, PictureFileKind kind,
                         const OpenSettings& settings = {});

// Runs the open on a chosen path. showMessage shows one message modally
// and returns when the user has closed it; it is called for each branch
// that fails, then for each backup of an interrupted save found beside the
// file (PictureFiles.h). Errors other than Error pass through untouched.
void openPicture(const QString& path, Picture& source, const OpenSettings& settings,
                 const std::function<void(const QString&)>& showMessage);
