// The ways the edge pass can run on this machine: the plain kernel, and the
// vector kernel on each instruction set the machine has.
#pragma once

#include "EdgeKernels.h"
#include "FindEdges.h"

#include <cstdint>
#include <string>
#include <vector>

namespace edges::testing {

struct PassVariant {
    std::string name;
    Kernel kernel;
    // The vector kernel's target; 0 for the plain kernel.
    std::int64_t target;

    // The pass between pictures on this variant.
    void findEdges(const Picture& source, Picture& result, int depth) const {
        kernels::runVectorKernelOn(target);
        ::findEdges(source, result, depth, kernel);
        kernels::runVectorKernelOn(0);
    }
};

inline std::vector<PassVariant> passVariants() {
    std::vector<PassVariant> variants = {{"plain kernel", Kernel::Plain, 0}};
    for (const kernels::VectorTarget& target : kernels::vectorTargets())
        variants.push_back(
            {std::string("vector kernel on ") + target.name, Kernel::Vector, target.id});
    return variants;
}

} // namespace edges::testing
