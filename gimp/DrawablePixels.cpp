#include "DrawablePixels.h"

#include "Error.h"

#include <algorithm>
#include <vector>

namespace {

// Rows read or written at a time: about 4 MiB, so that the progress bar
// moves and a layer of any width goes through.
int stripRowsFor(std::size_t rowBytes, int height) {
    const std::size_t StripBytes = std::size_t(4) << 20;
    const int rows = int(std::max<std::size_t>(1, StripBytes / std::max<std::size_t>(1, rowBytes)));
    return std::min(rows, std::max(1, height));
}

LayerLayout layoutOf(gint32 drawable) {
    LayerLayout layout;
    layout.width = gimp_drawable_width(drawable);
    layout.height = gimp_drawable_height(drawable);
    layout.colours = gimp_drawable_is_gray(drawable) ? 1 : 3;
    layout.alpha = gimp_drawable_has_alpha(drawable);
    return layout;
}

void showProgress(double from, double to, int done, int all) {
    gimp_progress_update(from + (to - from) * (all > 0 ? double(done) / all : 1.0));
}

} // namespace

void requireLayer(gint32 drawable) {
    if (gimp_item_is_group(drawable)) throw Error::layerGroupPicked();
    if (gimp_item_is_layer_mask(drawable)) throw Error::layerMaskPicked();
    if (!gimp_item_is_layer(drawable)) throw Error::channelPicked();
}

const Babl* babl8BitFormat(gint32 drawable, const LayerLayout& layout) {
    const char* name = layout.colours == 3 ? (layout.alpha ? "R'G'B'A u8" : "R'G'B' u8")
                                           : (layout.alpha ? "Y'A u8" : "Y' u8");
    return babl_format_with_space(name, gimp_drawable_get_format(drawable));
}

std::unique_ptr<LayerEdges> readLayer(gint32 drawable, double from, double to) {
    const LayerLayout layout = layoutOf(drawable);
    auto edges = std::make_unique<LayerEdges>(layout);
    const Babl* format = babl8BitFormat(drawable, layout);
    GeglBuffer* buffer = gimp_drawable_get_buffer(drawable);
    const int strip = stripRowsFor(layout.rowBytes(), layout.height);
    for (int y = 0; y < layout.height; y += strip) {
        const int rows = std::min(strip, layout.height - y);
        const GeglRectangle area{0, y, layout.width, rows};
        gegl_buffer_get(buffer, &area, 1.0, format, edges->sourceRow(y), gint(layout.rowBytes()),
                        GEGL_ABYSS_NONE);
        showProgress(from, to, y + rows, layout.height);
    }
    g_object_unref(buffer);
    return edges;
}

void writeLayer(gint32 image, gint32 drawable, const LayerEdges& edges, Background background,
                double from, double to) {
    gint x = 0, y = 0, width = 0, height = 0;
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) return;
    LayerLayout into = edges.layout();
    into.alpha = into.alpha || background == Background::Transparent;
    const std::size_t stripRowBytes = std::size_t(width) * into.bytesPerPixel();
    const int strip = stripRowsFor(stripRowBytes, height);
    std::vector<std::uint8_t> pixels;
    pixels.resize(stripRowBytes * std::size_t(strip));

    gimp_image_undo_group_start(image);
    if (into.alpha && !gimp_drawable_has_alpha(drawable)) gimp_layer_add_alpha(drawable);
    const Babl* format = babl8BitFormat(drawable, into);
    GeglBuffer* shadow = gimp_drawable_get_shadow_buffer(drawable);
    for (int done = 0; done < height; done += strip) {
        const int rows = std::min(strip, height - done);
        for (int i = 0; i < rows; ++i)
            edges.result().writeRow(y + done + i, x, width, into, background,
                                    pixels.data() + std::size_t(i) * stripRowBytes);
        const GeglRectangle area{x, y + done, width, rows};
        gegl_buffer_set(shadow, &area, 0, format, pixels.data(), gint(stripRowBytes));
        showProgress(from, to, done + rows, height);
    }
    gegl_buffer_flush(shadow);
    g_object_unref(shadow);
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_update(drawable, x, y, width, height);
    gimp_image_undo_group_end(image);
}
