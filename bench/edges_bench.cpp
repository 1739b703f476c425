// Speed of the edge pass on photo-like 24-bit pictures held in memory, next
// to two baselines measured in the same run: a streaming copy of the same
// bytes (read the source, write a picture of the same size), and the plain
// pixel-by-pixel pass the tests use as oracle.
//
//   EdgePass/<W>x<H>/<depth>/<threads>
//   StreamCopy/<W>x<H>
//   OraclePass/<W>x<H>/<depth>
//
// The pass runs on one thread, so <threads> is always 1.
#include "../tests/edges/EdgeOracle.h"
#include "../tests/edges/EdgeTestPictures.h"
#include "EdgePass.h"
#include "Picture.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Size {
    int width;
    int height;
};

std::string sizeName(Size size) {
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

// A picture of the size whose pixels have all been touched once, so that no
// timed round pays for the system handing out fresh memory.
Picture touchedPicture(Size size) {
    Picture picture(size.width, size.height, 24);
    for (int y = 0; y < size.height; ++y)
        std::memset(picture.row(y), 0, std::size_t(size.width) * 3);
    return picture;
}

// One source per size, made on first use and kept for the whole run.
const Picture& sourceOf(Size size) {
    static std::map<std::pair<int, int>, Picture> sources;
    auto it = sources.find({size.width, size.height});
    if (it == sources.end()) {
        it = sources
                 .emplace(std::make_pair(size.width, size.height),
                          edges::testing::photoLike(size.width, size.height))
                 .first;
    }
    return it->second;
}

void setCounters(benchmark::State& state, Size size) {
    const std::int64_t bytes = std::int64_t(size.width) * size.height * 3;
    state.SetBytesProcessed(state.iterations() * bytes);
    state.counters["MPixel/s"] =
        benchmark::Counter(double(size.width) * size.height * double(state.iterations()) / 1e6,
                           benchmark::Counter::kIsRate);
}

void edgePass(benchmark::State& state, Size size, int depth) {
    const Picture& source = sourceOf(size);
    Picture result = touchedPicture(size);
    for (auto _ : state) {
        edges::findEdges(source, result, depth);
        benchmark::DoNotOptimize(result.constRow(0));
        benchmark::ClobberMemory();
    }
    setCounters(state, size);
}

void streamCopy(benchmark::State& state, Size size) {
    const Picture& source = sourceOf(size);
    Picture copy = touchedPicture(size);
    const std::size_t rowBytes = std::size_t(size.width) * 3;
    for (auto _ : state) {
        uchar* out = copy.row(0);
        const qsizetype stride = copy.bytesPerLine();
        for (int y = 0; y < size.height; ++y)
            std::memcpy(out + y * stride, source.constRow(y), rowBytes);
        copy.changed();
        benchmark::DoNotOptimize(copy.constRow(0));
        benchmark::ClobberMemory();
    }
    setCounters(state, size);
}

void oraclePass(benchmark::State& state, Size size, int depth) {
    const Picture& source = sourceOf(size);
    Picture result = touchedPicture(size);
    for (auto _ : state) {
        edges::oracle::findEdgesByTheRules(source, result, depth);
        benchmark::DoNotOptimize(result.constRow(0));
        benchmark::ClobberMemory();
    }
    setCounters(state, size);
}

void registerAll() {
    const std::vector<Size> sizes = {{1200, 850}, {3000, 2000}, {6000, 4000}, {12500, 8000}};
    const std::vector<int> depths = {0, 49, 128, 200, 254, 255};
    for (const Size size : sizes) {
        const bool huge = std::int64_t(size.width) * size.height > 50'000'000;
        benchmark::RegisterBenchmark(("StreamCopy/" + sizeName(size)).c_str(), streamCopy, size)
            ->Unit(benchmark::kMillisecond);
        for (const int depth : depths) {
            benchmark::RegisterBenchmark(
                ("EdgePass/" + sizeName(size) + "/" + std::to_string(depth) + "/1").c_str(),
                edgePass, size, depth)
                ->Unit(benchmark::kMillisecond);
        }
        // The plain pass takes well over a minute on the largest picture.
        if (!huge) {
            benchmark::RegisterBenchmark(("OraclePass/" + sizeName(size) + "/49").c_str(),
                                         oraclePass, size, 49)
                ->Unit(benchmark::kMillisecond);
        }
    }
}

} // namespace

int main(int argc, char** argv) {
    registerAll();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
