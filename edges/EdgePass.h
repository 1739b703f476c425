// The edge pass: every source pixel that differs from one of its four
// neighbours, or from the last pixel marked, by more than the depth in some
// channel keeps its colour in the result; every other pixel turns white.
#pragma once

#include <cstdint>

class Picture;

namespace edges {

// Pictures with fewer pixels than this are never split between threads: below
// it, starting a thread costs more than it saves.
inline constexpr std::int64_t DefaultMinPixelsToSplit = 4'000'000;

// Sizes result to the source (height first, then width; its pixel format is
// kept), writes every result pixel and raises the result's change
// notification once at the end. threads > 1 splits the work above a few
// megapixels; the result is the same for any thread count.
void findEdges(const Picture& source, Picture& result, int depth, int threads = 1);

// The row kernels the pass can run on. Avx512 and Sse2 need those
// instruction sets; Plain runs anywhere. All give the same pixels.
enum class RowKernel { Fastest, Avx512, Sse2, Plain };

// Whether this machine can run the kernel (Fastest and Plain always can).
bool isAvailable(RowKernel kernel);

struct PassOptions {
    int threads = 1;
    // Pictures with fewer pixels stay on one thread.
    std::int64_t minPixelsToSplit = DefaultMinPixelsToSplit;
    // A kernel the machine cannot run falls back to the next one down.
    RowKernel kernel = RowKernel::Fastest;
};

// findEdges with every choice spelt out; tests use it to run each kernel and
// the split between threads on small pictures.
void findEdges(const Picture& source, Picture& result, int depth, const PassOptions& options);

} // namespace edges
