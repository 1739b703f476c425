// The edge pass of the window program: from the SOURCE window's picture
// into the RESULT window's, through the edge pass on rows (EdgePass.h).
#pragma once

#include "EdgePass.h"
#include "Processors.h"

class Picture;

// Makes the result the edge picture of the source: a picture of the
// source's size in the result's pixel format, every pixel written, which
// takes the result's place once it is whole and raises the result's change
// notification once. The source is only read; it may be the result itself.
// Throws Error::outOfMemory() when the memory the pass and the new picture
// need cannot be had, before anything is taken or as soon as what the pass
// holds back does not fit; the result is then as it was.
// threads: as many as the process may run on, unless told.
void findEdges(const Picture& source, Picture& result, int depth,
               edges::PassThreads threads = {processorsAvailable()});
