// What the filter is run with, as the procedure takes it and as GIMP keeps
// it between runs (gimp_set_data): plain numbers, the same size always.
#pragma once

#include "EdgePass.h"
#include "LayerResult.h"

#include <glib.h>

struct EdgesSettings {
    gint32 depth = edges::DefaultDepth;
    gint32 background = gint32(Background::White);
};

// Throws Error::depthOutOfRange() or Error::backgroundOutOfRange() for
// values the procedure does not take.
void checkSettings(const EdgesSettings& settings);
