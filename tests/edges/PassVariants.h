// The ways the fast edge pass can run on this machine: each row kernel it
// has, on one thread and split between two whatever the picture's size.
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
        for (const int threads : {1, 2}) {
            PassOptions options;
            options.kernel = kernel;
            options.threads = threads;
            options.minPixelsToSplit = 0;
            variants.push_back({std::string(name) + " kernel, " + std::to_string(threads) +
                                    (threads == 1 ? " thread" : " threads"),
                                options});
        }
    }
    return variants;
}

} // namespace edges::testing
