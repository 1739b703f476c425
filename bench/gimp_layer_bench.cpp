// The GIMP plug-in's own work on a 24-megapixel layer held in memory, next
// to GIMP's Edge filter (gegl:edge, which plug-in-edge runs) on the same
// pixels in the same run, both on every processor the process may use:
//
//   LayerDecide/<W>x<H>/<channels>   the layer's 8-bit pixels through the
//                                    rows over white into the pass and the
//                                    result: what the plug-in does between
//                                    reading the layer and writing it back,
//                                    and the dialog for each depth
//   LayerView/<W>x<H>/<bg>/<threads> the dialog's preview of the whole
//                                    layer zoomed out to 400 x 267: each
//                                    of its pixels the mean of the result's
//                                    pixels under it, on the white (0) or
//                                    transparent (1) background, on one
//                                    thread or on every processor; what one
//                                    repaint of the preview takes, to hold
//                                    to a frame (16.7 ms)
//   GeglEdge/<W>x<H>                 gegl:edge (Sobel, amount 2, as GIMP's
//                                    Edge filter runs by default) from one
//                                    buffer into a new one
//
// Ratio to compare: LayerDecide 3 over GeglEdge. bench/gimp_plugin.sh
// times the whole filters inside GIMP.
#include "LayerEdges.h"
#include "Processors.h"
#include "TestPictures.h"

#include <benchmark/benchmark.h>
#include <gegl.h>
#include <vector>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

std::vector<std::uint8_t> photoPixels(int channels) {
    std::vector<std::uint8_t> pixels(std::size_t(Width) * Height * std::size_t(channels));
    std::uint8_t* p = pixels.data();
    for (int y = 0; y < Height; ++y)
        for (int x = 0; x < Width; ++x, p += channels) {
            const test_pictures::Rgb c = test_pictures::photoLikeAt(x, y, Width, Height);
            for (int i = 0; i < 3; ++i)
                p[i] = std::uint8_t(c[std::size_t(i)]);
            if (channels == 4) p[3] = std::uint8_t(255 - (x + y) % 64);
        }
    return pixels;
}

void LayerDecide(benchmark::State& state) {
    const int channels = int(state.range(0));
    const LayerLayout layout{Width, Height, 3, channels == 4};
    LayerEdges edges(layout);
    const std::vector<std::uint8_t> pixels = photoPixels(channels);
    for (int y = 0; y < Height; ++y)
        std::copy_n(pixels.data() + std::size_t(y) * layout.rowBytes(), layout.rowBytes(),
                    edges.sourceRow(y));
    const edges::PassThreads threads{processorsAvailable()};
    edges.decide(49, threads);
    for (auto _ : state)
        edges.decide(49, threads);
    state.SetLabel(std::to_string(threads.threads) + " threads");
}

// The spans a view of `count` pixels takes from `size` layer pixels with the
// whole layer in view.
std::vector<LayerResult::Span> wholeInView(int count, int size) {
    std::vector<LayerResult::Span> spans;
    for (int i = 0; i < count; ++i)
        spans.push_back(
            {int(std::int64_t(i) * size / count), int(std::int64_t(i + 1) * size / count)});
    return spans;
}

void LayerView(benchmark::State& state) {
    const auto background = Background(state.range(0));
    const int threads = state.range(1) == 0 ? processorsAvailable() : int(state.range(1));
    const LayerLayout layout{Width, Height, 3, true};
    LayerEdges edges(layout);
    const std::vector<std::uint8_t> pixels = photoPixels(4);
    for (int y = 0; y < Height; ++y)
        std::copy_n(pixels.data() + std::size_t(y) * layout.rowBytes(), layout.rowBytes(),
                    edges.sourceRow(y));
    edges.decide(49, edges::PassThreads{processorsAvailable()});
    const std::vector<LayerResult::Span> columns = wholeInView(400, Width);
    const std::vector<LayerResult::Span> rows = wholeInView(267, Height);
    std::vector<std::uint8_t> view(columns.size() * rows.size() * 4);
    for (auto _ : state) {
        edges.result().writeView(columns, rows, layout, background, view.data(), columns.size() * 4,
                                 threads);
        benchmark::DoNotOptimize(view.data());
    }
    state.SetLabel(std::to_string(threads) + " threads");
}

void GeglEdge(benchmark::State& state) {
    const GeglRectangle area{0, 0, Width, Height};
    const Babl* format = babl_format("R'G'B' u8");
    GeglBuffer* source = gegl_buffer_new(&area, format);
    const std::vector<std::uint8_t> pixels = photoPixels(3);
    gegl_buffer_set(source, &area, 0, format, pixels.data(), GEGL_AUTO_ROWSTRIDE);
    for (auto _ : state) {
        GeglNode* graph = gegl_node_new();
        GeglBuffer* result = nullptr;
        GeglNode* in = gegl_node_new_child(graph, "operation", "gegl:buffer-source", "buffer",
                                           source, nullptr);
        GeglNode* edge =
            gegl_node_new_child(graph, "operation", "gegl:edge", "amount", 2.0, nullptr);
        GeglNode* out = gegl_node_new_child(graph, "operation", "gegl:buffer-sink", "buffer",
                                            &result, "format", format, nullptr);
        gegl_node_link_many(in, edge, out, nullptr);
        gegl_node_process(out);
        g_object_unref(result);
        g_object_unref(graph);
    }
    g_object_unref(source);
}

void sized(benchmark::internal::Benchmark* b) {
    b->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
}

} // namespace

BENCHMARK(LayerDecide)->Name("LayerDecide/6000x4000")->Arg(3)->Arg(4)->Apply(sized);
BENCHMARK(LayerView)
    ->Name("LayerView/6000x4000")
    ->Args({0, 1})
    ->Args({1, 1})
    ->Args({0, 0})
    ->Args({1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(GeglEdge)->Name("GeglEdge/6000x4000")->Apply(sized);

int main(int argc, char** argv) {
    // gegl:edge is one of GEGL's GPL 3 operations, which it loads only for
    // a program that says it is under that licence, as GIMP does.
    g_object_set(gegl_config(), "application-license", "GPL3", "threads", processorsAvailable(),
                 nullptr);
    gegl_init(&argc, &argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    gegl_exit();
    return 0;
}
