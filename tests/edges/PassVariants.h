// The ways the edge pass can run on this machine: its kernel on each
// instruction set the machine has, on one thread and on several.
#pragma once

#include "EdgeKernels.h"
#include "FindEdges.h"

#include <cstdint>
#include <string>
#include <vector>

namespace edges::testing {

struct PassVariant {
    std::string name;
    // The kernel's target.
    std::int64_t target;
    // Strips of a block or more, whatever the picture's size.
    PassThreads threads;

    // Runs work (a pass) on this variant.
    template <class Work> void run(const Work& work) const {
        kernels::runVectorKernelOn(target);
        work();
        kernels::runVectorKernelOn(0);
    }
    // The pass between pictures on this variant.
    void findEdges(const Picture& source, Picture& result, int depth) const {
        run([&] { ::findEdges(source, result, depth, threads); });
    }
};

// Every target on one thread, and the best on 2, 3, 7 and 16; then strips
// of a block each, many to a thread, on 1 and 3.
inline std::vector<PassVariant> passVariants() {
    std::vector<PassVariant> variants;
    for (const kernels::VectorTarget& target : kernels::vectorTargets())
        variants.push_back({std::string("kernel on ") + target.name, target.id, {1, 0, 0}});
    constexpr int Block = int(kernels::BlockPixels);
    for (const int threads : {2, 3, 7, 16})
        variants.push_back({std::to_string(threads) + " threads", 0, {threads, 0, Block}});
    for (const int threads : {1, 3})
        variants.push_back({"strips of a block on " + std::to_string(threads) + " threads",
                            0,
                            {threads, 0, Block, Block}});
    return variants;
}

} // namespace edges::testing
