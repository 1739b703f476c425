// The edge pass: every source pixel that differs from one of its four
// neighbours, or from the last pixel marked, by more than the depth in some
// channel keeps its colour in the result; every other pixel turns white.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

class Picture;

namespace edges {

// Sizes result to the source (height first, then width; its pixel format is
// kept), writes every result pixel and raises the result's change
// notification once at the end. It runs on the calling thread: a pass over
// a picture in memory is bound by memory, and a second thread splitting the
// columns took only about a quarter of the time off (each thread's reads
// break off at every row).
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

// A source held elsewhere, such as a bitmap file mapped into memory: height
// rows of width pixels, 3 bytes each, row y (counted from the top) at
// first + y * stride; the stride may be negative. The channels may come in
// either order, R, G, B or B, G, R: the pass compares each channel only with
// its like and copies whole pixels, so the result comes in the same order.
struct PixelRows {
    const unsigned char* first = nullptr;
    std::ptrdiff_t stride = 0;
    int width = 0;
    int height = 0;
    // When set, the pass's sweep down the picture reads its rows through
    // this rather than from memory: it fills rows [y, y + count) into
    // rows[0] to rows[count - 1], 3 x width bytes each, or throws. Only the
    // pixels here and there that settling needs are read from first on.
    // (Reading a file this way spares the mapping of every page of it.)
    std::function<void(int y, int count, unsigned char* const* rows)> readRows;
};

// Where a pass over PixelRows puts its result, row by row (3 x width bytes
// each, in the source's channel order). A row is final when given to
// putFinal; a row given to putHeld may still change through held() until it
// is released. Rows come in no fixed order, each exactly once as final
// (through putFinal or release).
class ResultRows {
public:
    virtual ~ResultRows() = default;
    virtual void putFinal(int y, const unsigned char* row) = 0;
    // Rows [y, y + count), all final, rows[i] being row y + i: a band the
    // pass decided at once. Each goes to putFinal unless a writer takes the
    // band whole (a file, in one system call).
    virtual void putFinalRows(int y, int count, const unsigned char* const* rows) {
        for (int i = 0; i < count; ++i)
            putFinal(y + i, rows[i]);
    }
    virtual void putHeld(int y, const unsigned char* row) = 0;
    virtual unsigned char* held(int y) = 0;
    virtual void release(int y) = 0;
};

// The pass from rows to rows: no picture is made on either side. Most rows
// are final as soon as they are decided; only rows above a column's first
// pixel marked through a neighbour are held until the end.
void findEdges(const PixelRows& source, ResultRows& result, int depth,
               const PassOptions& options = {});

} // namespace edges
