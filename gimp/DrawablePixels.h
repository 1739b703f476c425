// A GIMP drawable's pixels in and out through GEGL, as 8-bit non-linear
// values in the drawable's own colour space, whatever the image's
// precision, with GIMP's progress bar showing how far it has come.
#pragma once

#include "LayerEdges.h"
#include "LayerResult.h"

#include <libgimp/gimp.h>
#include <memory>

// Throws Error::layerGroupPicked() and its kin for a drawable that is no
// layer with pixels of its own.
void requireLayer(gint32 drawable);

// Reads the whole layer into memory, once the memory for it and for the
// pass has been asked for; the progress goes from `from` to `to`.
std::unique_ptr<LayerEdges> readLayer(gint32 drawable, double from, double to);

// Puts the result into the layer within the selection, through the shadow
// buffer, as one step to undo: with a transparent background, the layer
// gains an alpha channel first if it has none. A failure before the
// pixels are merged leaves the layer as it was.
void writeLayer(gint32 image, gint32 drawable, const LayerEdges& edges, Background background,
                double from, double to);

// The babl format of a layout's 8-bit pixels in the drawable's colour space.
const Babl* babl8BitFormat(gint32 drawable, const LayerLayout& layout);
