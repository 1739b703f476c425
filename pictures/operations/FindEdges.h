// The edge pass of the window program: from the SOURCE window's picture
// into the RESULT window's, through the edge pass on rows (EdgePass.h).
#pragma once

#include "EdgePass.h"

class Picture;

// Sizes result to the source (height first, then width; its pixel format is
// kept), writes every result pixel and raises the result's change
// notification once at the end. The source is only read; it may be the
// result itself. Throws Error::outOfMemory(), before the result changes,
// when the memory the pass and the resized result need cannot be had.
void findEdges(const Picture& source, Picture& result, int depth);
