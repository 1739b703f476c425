#include "SavePicture.h"

#include "AtomicFileWrite.h"
#include "BmpWriter.h"
#include "ByteSink.h"
#include "JpegWriter.h"
#include "Picture.h"

void saveResultAsBmp(const Picture& result, const QString& path, FileSync sync) {
    writeFileAtomically(path, [&](ByteSink& file) { writeBmp24(result, file); }, sync);
}

void saveResultAsJpeg(const Picture& result, const QString& path, FileSync sync) {
    writeFileAtomically(path, [&](ByteSink& file) { writeJpeg(result, file); }, sync);
}
