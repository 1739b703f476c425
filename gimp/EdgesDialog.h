// The filter's dialog: the depth as a slider with a number field, the
// background, and a zoom preview of the layer that shows the whole layer's
// result for the part in view, at the preview's zoom.
#pragma once

#include "EdgesSettings.h"
#include "LayerEdges.h"

#include <glib.h>

// Shows the dialog on the layer read into edges, starting at settings.
// Returns true on OK, with settings as chosen and edges decided at their
// depth: what the preview showed; false when cancelled.
bool runEdgesDialog(gint32 drawable, LayerEdges& edges, EdgesSettings& settings,
                    edges::PassThreads threads);
