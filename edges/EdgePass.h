// The edge pass: every source pixel that differs from one of its four
// neighbours, or from the last pixel marked, by more than the depth in some
// channel keeps its colour in the result; every other pixel turns white.
#pragma once

#include <cstdint>

class Picture;

namespace edges {

// Sizes result to the source (height first, then width; its pixel format is
// kept), writes every result pixel and raises the result's change
// notification once at the end. It runs on the calling thread: a pass over
// a picture in memory is bound by memory, and a second thread splitting the
// columns buys less than a fifth of the time back (see bench/).
void findEdges(const Picture& source, Picture& result, int depth);

// The row kernels the pass can run on. Avx512 and Sse2 need those
// instruction sets; Plain runs anywhere. All give the same pixels.
enum class RowKernel { Fastest, Avx512, Sse2, Plain };

// Whether this machine can run the kernel (Fastest and Plain always can).
bool isAvailable(RowKernel kernel);

struct PassOptions {
    // A kernel the machine cannot run falls back to the next one down.
    RowKernel kernel = RowKernel::Fastest;
};

// findEdges with every choice spelt out; tests use it to run each kernel.
void findEdges(const Picture& source, Picture& result, int depth, const PassOptions& options);

} // namespace edges
