#include "FindEdges.h"

#include "Memory.h"
#include "Picture.h"
#include "PictureRows.h"
#include "PixelRelease.h"

void findEdges(const Picture& sourceIn, Picture& result, int depth, edges::PassThreads threads) {
    // A copy only shares the pixels; it keeps them readable should the
    // result be the very same picture.
    const Picture source = sourceIn;
    // The pass works into a picture of its own, of the result's pixel
    // format, once the memory for its pixels, then for the pass, has been
    // asked for; whole, it takes the result's place. A pass that fails
    // leaves the result as it was.
    waitForPixelReleases();
    requireMemory(Picture::storageBytes(source.width(), source.height(), result.bitsPerPixel()));
    // Where the pass writes the pixels as they are (3 bytes each), its
    // threads are the first to touch them, each its own stretch of rows.
    const int bits = result.bitsPerPixel();
    Picture next = !source.isEmpty() && Picture::storageFormatFor(bits) == QImage::Format_RGB888
                       ? Picture(Picture::allocateStorage(
                                     source.width(), source.height(), QImage::Format_RGB888,
                                     Picture::FreshPages::TouchedNow, threads.threads),
                                 bits)
                       : Picture(source.width(), source.height(), bits);
    RowsIntoPicture into(next);
    edges::EdgePass pass(into, depth, threads);
    Rgb24Rows rgb(pass);
    sendRows(source, rgb);
    result = std::move(next);
}
