#include "DrawablePixels.h"

#include "Error.h"

#include <algorithm>
#include <cstring>

namespace {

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

// The drawable's tiles, given back to GIMP when it goes. A tile is held
// only while its pixels are copied, and libgimp keeps none it is not
// holding, so that the tiles add one tile to the layer in memory.
class DrawableTiles {
public:
    // Tiles whose pixels are laid out as `layout` says; any other means the
    // plug-in was handed more than 8 bits a channel.
    DrawableTiles(gint32 drawable, const LayerLayout& layout)
        : drawable_(gimp_drawable_get(drawable)) {
        if (!drawable_) throw Error::invalidPixelFormat();
        if (drawable_->bpp != layout.bytesPerPixel() || int(drawable_->width) != layout.width ||
            int(drawable_->height) != layout.height) {
            gimp_drawable_detach(drawable_);
            throw Error::invalidPixelFormat();
        }
        gimp_tile_cache_ntiles(0);
    }
    ~DrawableTiles() { gimp_drawable_detach(drawable_); }
    DrawableTiles(const DrawableTiles&) = delete;
    DrawableTiles& operator=(const DrawableTiles&) = delete;

    // The tile with pixel (x, y), its pixels as GIMP has them, or, for a
    // shadow tile, to be written in full before it goes back.
    GimpTile* take(bool shadow, int x, int y) const {
        GimpTile* tile = gimp_drawable_get_tile2(drawable_, shadow, x, y);
        if (shadow)
            gimp_tile_ref_zero(tile);
        else
            gimp_tile_ref(tile);
        return tile;
    }
    static void giveBack(GimpTile* tile, bool written) { gimp_tile_unref(tile, written); }
    // Sends the shadow tiles still held back to GIMP.
    void flush() const { gimp_drawable_flush(drawable_); }

private:
    GimpDrawable* drawable_;
};

// What is done to the image between its making and its end is one step to
// undo, however it ends.
class UndoGroup {
public:
    explicit UndoGroup(gint32 image) : image_(image) { gimp_image_undo_group_start(image); }
    ~UndoGroup() { gimp_image_undo_group_end(image_); }
    UndoGroup(const UndoGroup&) = delete;
    UndoGroup& operator=(const UndoGroup&) = delete;

private:
    gint32 image_;
};

// The first pixel of the tile that holds pixel v along an axis.
int tileStart(int v, int tileSize) {
    return v - v % tileSize;
}

} // namespace

void requireLayer(gint32 drawable) {
    if (gimp_item_is_group(drawable)) throw Error::layerGroupPicked();
    if (gimp_item_is_layer_mask(drawable)) throw Error::layerMaskPicked();
    if (!gimp_item_is_layer(drawable)) throw Error::channelPicked();
}

std::unique_ptr<LayerEdges> layerEdgesFor(gint32 drawable, int threads) {
    return std::make_unique<LayerEdges>(layoutOf(drawable), threads);
}

void readLayer(gint32 drawable, LayerEdges& edges, double from, double to) {
    const LayerLayout& layout = edges.layout();
    const DrawableTiles tiles(drawable, layout);
    const int tileWidth = int(gimp_tile_width()), tileHeight = int(gimp_tile_height());
    const std::size_t bpp = layout.bytesPerPixel();
    for (int y = 0; y < layout.height; y += tileHeight) {
        for (int x = 0; x < layout.width; x += tileWidth) {
            GimpTile* tile = tiles.take(false, x, y);
            const std::size_t tileRowBytes = std::size_t(tile->ewidth) * bpp;
            for (int i = 0; i < int(tile->eheight); ++i)
                std::memcpy(edges.sourceRow(y + i) + std::size_t(x) * bpp,
                            tile->data + std::size_t(i) * tileRowBytes, tileRowBytes);
            DrawableTiles::giveBack(tile, false);
        }
        const int rows = std::min(y + tileHeight, layout.height);
        edges.rowsRead(rows);
        showProgress(from, to, rows, layout.height);
    }
}

void writeLayer(gint32 image, gint32 drawable, const LayerEdges& edges, Background background,
                double from, double to) {
    gint x = 0, y = 0, width = 0, height = 0;
    if (!gimp_drawable_mask_intersect(drawable, &x, &y, &width, &height)) return;
    // The layer as it was read, before anything of it changes.
    if (gimp_drawable_bpp(drawable) != gint(edges.layout().bytesPerPixel()))
        throw Error::invalidPixelFormat();
    LayerLayout into = edges.layout();
    into.alpha = into.alpha || background == Background::Transparent;

    const UndoGroup step(image);
    if (into.alpha && !gimp_drawable_has_alpha(drawable)) gimp_layer_add_alpha(drawable);
    {
        const DrawableTiles tiles(drawable, into);
        const int tileWidth = int(gimp_tile_width()), tileHeight = int(gimp_tile_height());
        const std::size_t bpp = into.bytesPerPixel();
        // Every tile the selection's bounds reach is written whole: the
        // pixels past the bounds are the result's there too, and GIMP
        // merges only within the selection.
        const int top = tileStart(y, tileHeight), left = tileStart(x, tileWidth);
        for (int ty = top; ty < y + height; ty += tileHeight) {
            for (int tx = left; tx < x + width; tx += tileWidth) {
                GimpTile* tile = tiles.take(true, tx, ty);
                const std::size_t tileRowBytes = std::size_t(tile->ewidth) * bpp;
                for (int i = 0; i < int(tile->eheight); ++i)
                    edges.result().writeRow(ty + i, tx, int(tile->ewidth), into, background,
                                            tile->data + std::size_t(i) * tileRowBytes);
                DrawableTiles::giveBack(tile, true);
            }
            showProgress(from, to, std::min(ty + tileHeight, y + height) - y, height);
        }
        tiles.flush();
    }
    gimp_drawable_merge_shadow(drawable, TRUE);
    gimp_drawable_update(drawable, x, y, width, height);
}
