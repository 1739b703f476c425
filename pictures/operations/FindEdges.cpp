#include "FindEdges.h"

#include "Memory.h"
#include "Picture.h"
#include "PictureRows.h"

void findEdges(const Picture& sourceIn, Picture& result, int depth, edges::Kernel kernel) {
    // A copy only shares the pixels; it keeps them readable should the
    // result be the very same picture.
    const Picture source = sourceIn;
    RowsIntoPicture into(result);
    edges::EdgePass pass(into, depth, kernel);
    Rgb24Rows rgb(pass);
    if (!source.isEmpty()) {
        // The result's new pixels and the pass's, before any is taken.
        std::uint64_t need = rgb.memoryFor(rowFormatOf(source));
        if (result.width() != source.width() || result.height() != source.height())
            need = addBytes(need, Picture::storageBytes(source.width(), source.height(),
                                                        result.bitsPerPixel()));
        requireMemory(need);
    }
    result.setHeight(source.height());
    result.setWidth(source.width());
    if (!source.isEmpty()) sendRows(source, rgb);
    result.changed();
}
