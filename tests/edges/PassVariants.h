// The ways the edge pass can run on this machine: its kernel on each
// instruction set the machine has.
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

    // Runs work (a pass) on this variant.
    template <class Work> void run(const Work& work) const {
        kernels::runVectorKernelOn(target);
        work();
        kernels::runVectorKernelOn(0);
    }
    // The pass between pictures on this variant.
    void findEdges(const Picture& source, Picture& result, int depth) const {
        run([&] { ::findEdges(source, result, depth); });
    }
};

inline std::vector<PassVariant> passVariants() {
    std::vector<PassVariant> variants;
    for (const kernels::VectorTarget& target : kernels::vectorTargets())
        variants.push_back({std::string("kernel on ") + target.name, target.id});
    return variants;
}

} // namespace edges::testing
