#include "SavePicture.h"

#include "AtomicFileWrite.h"
#include "BmpWriter.h"
#include "ByteSink.h"
#include "JpegWriter.h"
#include "Picture.h"

void saveResultAsBmp(const Picture& result, const QString& path) {
    writeFileAtomically(path, [&](ByteSink& file) { writeBmp24(result, file); });
}

void saveResultAsJpeg(const Picture& result, const QString& path) {
    writeFileAtomically(path, [&](ByteSink& file) { writeJpeg(result, file); });
}
