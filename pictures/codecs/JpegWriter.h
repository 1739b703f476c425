// Writes a picture as a baseline sequential JFIF file through libjpeg:
// 3 components given as RGB, jpeg_set_defaults(), then jpeg_set_quality()
// with force-baseline, rows from the top down. Any storage format is
// converted row by row to 24 bits on the way in. A picture without pixels
// writes nothing at all.
#pragma once

#include <QByteArray>

class ByteSink;
class Picture;

inline constexpr int DefaultJpegQuality = 90;

// The whole compressed file in memory. Throws Error("JPEG error #N") with
// libjpeg's message code when the library fails, Error::outOfMemory() when
// memory runs out.
QByteArray encodeJpeg(const Picture& picture, int quality = DefaultJpegQuality);

// Compresses into memory and hands the file to the sink in one piece, so a
// library error leaves the sink untouched. Throws as encodeJpeg() and
// whatever the sink throws.
void writeJpeg(const Picture& picture, ByteSink& sink, int quality = DefaultJpegQuality);
