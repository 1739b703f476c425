// Saving the result picture to a file: as an uncompressed 24-bit Windows
// bitmap or as a baseline JPEG of quality 90, whatever the name ends in.
// The file is replaced only once the new one is complete (see
// AtomicFileWrite.h); a picture without pixels gives a file of 0 bytes.
// The picture is taken by const reference and never changed. Failures are
// thrown as Error for the caller's error report.
#pragma once

#include "AtomicFileWrite.h"
#include "PictureFiles.h"

#include <QByteArray>
#include <QString>

class ByteSink;
class Picture;

// The picture's rows into a writer of that format on sink.
void writePicture(const Picture& picture, FormatId format, ByteSink& sink);
// The same into memory: the bytes of the file.
QByteArray pictureFileBytes(const Picture& picture, FormatId format);

void saveResultAsBmp(const Picture& result, const QString& path,
                     FileSync sync = FileSync::BeforeReplacing);
void saveResultAsJpeg(const Picture& result, const QString& path,
                      FileSync sync = FileSync::BeforeReplacing);
