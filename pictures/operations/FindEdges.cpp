#include "FindEdges.h"

#include "Picture.h"
#include "PictureRows.h"

void findEdges(const Picture& sourceIn, Picture& result, int depth) {
    // A copy only shares the pixels; it keeps them readable should the
    // result be the very same picture.
    const Picture source = sourceIn;
    // The result is sized to the source as the rows start, once the memory
    // for its new pixels and for the pass has been asked for.
    RowsIntoPicture into(result);
    edges::EdgePass pass(into, depth);
    Rgb24Rows rgb(pass);
    sendRows(source, rgb);
    result.changed();
}
