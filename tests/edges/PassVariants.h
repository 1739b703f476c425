// The ways the fast edge pass can run on this machine: each row kernel it
// has.
#pragma once

#include "EdgePass.h"

#include <string>
#include <vector>

namespace edges::testing {

struct PassVariant {
    std::string name;
    PassOptions options;
};

inline std::vector<PassVariant> passVariants() {
    const std::pair<RowKernel, const char*> kernels[] = {
        {RowKernel::Avx512, "AVX-512"}, {RowKernel::Sse2, "SSE2"}, {RowKernel::Plain, "plain"}};
    std::vector<PassVariant> variants;
    for (const auto& [kernel, name] : kernels) {
        if (!isAvailable(kernel)) continue;
        PassOptions options;
        options.kernel = kernel;
        variants.push_back({std::string(name) + " kernel", options});
    }
    return variants;
}

} // namespace edges::testing
