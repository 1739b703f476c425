// A GIMP drawable's pixels in and out a tile at a time through libgimp's
// tiles, which GIMP hands a plug-in as 8-bit non-linear values in the
// drawable's own colour space whatever the image's precision (unless the
// plug-in asks for its precision, which this one never does), with GIMP's
// progress bar showing how far it has come. Tiles need no GEGL in the
// plug-in: starting GEGL and moving the layer through GeglBuffers took
// several times what the tiles take.
#pragma once

#include "LayerEdges.h"
#include "LayerResult.h"

#include <libgimp/gimp.h>
#include <memory>

// Throws Error::layerGroupPicked() and its kin for a drawable that is no
// layer with pixels of its own.
void requireLayer(gint32 drawable);

// Room for the layer's pixels and its edges, once the memory for them and
// for the pass has been asked for: Error::outOfMemory() before anything is
// taken. Up to `threads` threads take it.
std::unique_ptr<LayerEdges> layerEdgesFor(gint32 drawable, int threads);

// Reads the whole layer into edges, telling it as each row of tiles comes
// in; the progress goes from `from` to `to`.
void readLayer(gint32 drawable, LayerEdges& edges, double from, double to);

// Puts the result into the layer within the selection, through the shadow
// tiles, as one step to undo: with a transparent background, the layer
// gains an alpha channel first if it has none. A failure before the
// pixels are merged leaves the layer as it was.
void writeLayer(gint32 image, gint32 drawable, const LayerEdges& edges, Background background,
                double from, double to);
