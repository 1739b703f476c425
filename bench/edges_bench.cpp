// Speed of the edge pass on a photo-like 24-bit picture held in memory, as
// the window program runs it (picture rows in, picture rows out), next to
// two baselines measured in the same run: a streaming copy of the same rows
// through the same hand-over (read the source, write a picture of the same
// size), and the plain pixel-by-pixel pass the tests use as oracle.
//
//   EdgePass/<W>x<H>/<depth>/<target>   the kernel on each instruction set
//                                       the machine has, by Highway's name
//                                       (AVX3, AVX2, SSE4, ..., SCALAR)
//   EdgePassThreads/<W>x<H>/49/<n>      the best target on up to n threads
//                                       (wall time)
//   FindEdges/<W>x<H>/49/<n>            the window program's FIND EDGES >>>:
//                                       the pass on up to n threads into a
//                                       new picture, fresh memory and all,
//                                       that takes the result's place
//                                       (wall time)
//   PagePass/<W>x<H>/clean|specks   a scanned page at depth 49 on the best
//                                       target: its blank rows the same as
//                                       the rows above them (decided by
//                                       repeating the row above), or each
//                                       with a speck (decided by the kernel)
//   StreamCopy/<W>x<H>
//   StreamCopyThreads/<W>x<H>/<n>       the same bytes copied by n threads,
//                                       each its share of the rows (wall
//                                       time): the limit of the memory
//   OraclePass/<W>x<H>/<depth>
//
// Ratios to compare: EdgePass over StreamCopy, OraclePass over the best
// EdgePass, EdgePassThreads n over 1 and over StreamCopyThreads n,
// FindEdges n over 1, PagePass specks over clean, at 6000x4000 and depth
// 49.
#include "Crew.h"
#include "EdgeKernels.h"
#include "EdgeOracle.h"
#include "EdgePass.h"
#include "FindEdges.h"
#include "Picture.h"
#include "PictureRows.h"
#include "TestPictures.h"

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
                          test_pictures::photoLike(size.width, size.height))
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

// The pass alone, from the picture's rows into a picture of the same size
// whose memory is there already.
void passInto(const Picture& source, Picture& result, int depth, edges::PassThreads threads) {
    RowsIntoPicture into(result);
    edges::EdgePass pass(into, depth, threads);
    Rgb24Rows rgb(pass);
    sendRows(source, rgb);
}

// Times work(result), each round, into a picture of the size whose memory
// is there already.
template <class Work> void timeInto(benchmark::State& state, Size size, const Work& work) {
    Picture result = touchedPicture(size);
    for (auto _ : state) {
        work(result);
        benchmark::DoNotOptimize(result.constRow(0));
        benchmark::ClobberMemory();
    }
    setCounters(state, size);
}

// target: the kernel's instruction set.
void edgePass(benchmark::State& state, Size size, int depth, std::int64_t target) {
    const Picture& source = sourceOf(size);
    edges::kernels::runVectorKernelOn(target);
    timeInto(state, size, [&](Picture& result) { passInto(source, result, depth, {1}); });
    edges::kernels::runVectorKernelOn(0);
}

// A scanned page: white paper, lines of dark text in the middle 80 % of
// each line band, blank rows between the lines and in the margins. With
// specks, every blank row holds one pixel a shade off white, at another
// place in each row: the page looks the same, but no row is the same as
// the row above.
Picture scannedPage(Size size, bool specks) {
    Picture page(size.width, size.height, 24);
    for (int y = 0; y < size.height; ++y) {
        std::uint8_t* row = page.row(y);
        std::memset(row, 0xFF, std::size_t(size.width) * 3);
        const bool margin = y < size.height / 12 || y > size.height * 11 / 12;
        const bool text = !margin && y % 60 >= 12 && y % 60 < 42;
        for (int x = size.width / 10; text && x < size.width * 9 / 10; ++x) {
            const std::uint32_t h = test_pictures::hashAt(x / 9, y / 30, 17);
            if (h % 3 == 0 && (x % 9) < 6) std::memset(row + 3 * x, 20 + int(h % 40), 3);
        }
        if (specks && !text) row[3 * ((y * 7919) % size.width)] = 0xFE;
    }
    return page;
}

// The best target on up to threads threads.
void passOnThreads(benchmark::State& state, Size size, int depth, int threads) {
    const Picture& source = sourceOf(size);
    timeInto(state, size, [&](Picture& result) { passInto(source, result, depth, {threads}); });
}

void pagePass(benchmark::State& state, Size size, bool specks) {
    const Picture source = scannedPage(size, specks);
    timeInto(state, size, [&](Picture& result) { passInto(source, result, 49, {1}); });
}

// The result's memory is there, but the pass works into a new picture.
void windowPass(benchmark::State& state, Size size, int threads) {
    const Picture& source = sourceOf(size);
    timeInto(state, size, [&](Picture& result) { findEdges(source, result, 49, {threads}); });
}

void streamCopy(benchmark::State& state, Size size) {
    const Picture& source = sourceOf(size);
    timeInto(state, size, [&](Picture& copy) {
        RowsIntoPicture into(copy);
        sendRows(source, into);
        copy.changed();
    });
}

// The source's rows into the picture, each of threads threads copying its
// share of them; the crew is there before the clock starts.
void streamCopyThreads(benchmark::State& state, Size size, int threads) {
    const Picture& source = sourceOf(size);
    Crew crew(threads);
    const std::size_t rowBytes = std::size_t(size.width) * 3;
    timeInto(state, size, [&](Picture& copy) {
        std::vector<std::uint8_t*> rows(std::size_t(size.height));
        for (int y = 0; y < size.height; ++y)
            rows[std::size_t(y)] = copy.row(y);
        crew.run(std::size_t(threads), [&](std::size_t part) {
            const int first = int(std::int64_t(size.height) * int(part) / threads);
            const int end = int(std::int64_t(size.height) * int(part + 1) / threads);
            for (int y = first; y < end; ++y)
                std::memcpy(rows[std::size_t(y)], source.constRow(y), rowBytes);
        });
        copy.changed();
    });
}

void oraclePass(benchmark::State& state, Size size, int depth) {
    const Picture& source = sourceOf(size);
    timeInto(state, size,
             [&](Picture& result) { edges::oracle::findEdgesByTheRules(source, result, depth); });
}

void registerAll() {
    const std::vector<Size> sizes = {{1200, 850}, {3000, 2000}, {6000, 4000}, {12500, 8000}};
    const std::vector<int> depths = {0, 49, 128, 200, 254, 255};
    std::vector<std::pair<std::string, std::int64_t>> kernels;
    for (const edges::kernels::VectorTarget& target : edges::kernels::vectorTargets())
        kernels.emplace_back(target.name, target.id);
    for (const Size size : sizes) {
        const bool huge = std::int64_t(size.width) * size.height > 50'000'000;
        benchmark::RegisterBenchmark(("StreamCopy/" + sizeName(size)).c_str(), streamCopy, size)
            ->Unit(benchmark::kMillisecond);
        for (const int threads : {1, 2, 4, 8})
            benchmark::RegisterBenchmark(
                ("StreamCopyThreads/" + sizeName(size) + "/" + std::to_string(threads)).c_str(),
                streamCopyThreads, size, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        for (const int depth : depths) {
            for (const auto& [name, target] : kernels) {
                benchmark::RegisterBenchmark(
                    ("EdgePass/" + sizeName(size) + "/" + std::to_string(depth) + "/" + name)
                        .c_str(),
                    edgePass, size, depth, target)
                    ->Unit(benchmark::kMillisecond);
            }
        }
        for (const int threads : {1, 2, 4, 8})
            benchmark::RegisterBenchmark(
                ("EdgePassThreads/" + sizeName(size) + "/49/" + std::to_string(threads)).c_str(),
                passOnThreads, size, 49, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        for (const int threads : {1, 2, 4, 8})
            benchmark::RegisterBenchmark(
                ("FindEdges/" + sizeName(size) + "/49/" + std::to_string(threads)).c_str(),
                windowPass, size, threads)
                ->Unit(benchmark::kMillisecond)
                ->UseRealTime();
        for (const bool specks : {false, true})
            benchmark::RegisterBenchmark(
                ("PagePass/" + sizeName(size) + (specks ? "/specks" : "/clean")).c_str(), pagePass,
                size, specks)
                ->Unit(benchmark::kMillisecond);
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
