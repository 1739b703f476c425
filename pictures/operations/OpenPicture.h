// The open operation without its dialog: the window's handler asks the
// user for a path and hands it here (a cancelled dialog never gets here).
//
// The path alone decides how the file is read: a case-sensitive substring
// search over the whole path, folders included, for ".jpg", ".JPG",
// ".jpeg" or ".JPEG" runs the JPEG branch, then one for ".bmp" or ".BMP"
// runs the bitmap branch; both run when both match, and a path with none
// gets the format message. A branch that reads its file replaces the
// source picture (raising its change notification); a branch that fails
// shows "Please use valid pictures with valid filenames " followed by the
// error's message and leaves the source as it was.
#pragma once

#include "PicturePaths.h"

#include <QString>
#include <functional>

class Picture;

struct OpenSettings {
    // 8 bits per pixel or fewer on the screen: JPEG files then decode to an
    // 8-bit picture with a palette. Decided once at program start.
    bool eightBitDisplay = false;
};

enum class PictureFileKind { Jpeg, Bitmap };

inline bool pathNamesJpeg(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return pathNamesJpeg(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}
inline bool pathNamesBitmap(const QString& path) {
    const QByteArray bytes = path.toUtf8();
    return pathNamesBitmap(std::string_view(bytes.constData(), std::size_t(bytes.size())));
}

// Reads the whole file as the given kind, exactly as the open's branch does
// (for the dialog's preview and the command-line tool). Throws Error:
// "Cannot open file <path>", the reader's own messages, "Out of memory".
Picture readPictureFile(const QString& path, PictureFileKind kind, const OpenSettings& settings);

// Runs the open on a chosen path. showMessage shows one message modally
// and returns when the user has closed it; it is called zero, one or two
// times. Errors other than Error pass through untouched.
void openPicture(const QString& path, Picture& source, const OpenSettings& settings,
                 const std::function<void(const QString&)>& showMessage);
