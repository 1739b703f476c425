#include "FindEdges.h"

#include "Picture.h"
#include "PictureRows.h"

void findEdges(const Picture& sourceIn, Picture& result, int depth, edges::Kernel kernel) {
    // A copy only shares the pixels; it keeps them readable should the
    // result be the very same picture.
    const Picture source = sourceIn;
    result.setHeight(source.height());
    result.setWidth(source.width());
    if (!source.isEmpty()) {
        RowsIntoPicture into(result);
        edges::EdgePass pass(into, depth, kernel);
        Rgb24Rows rgb(pass);
        sendRows(source, rgb);
    }
    result.changed();
}
