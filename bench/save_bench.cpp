// Speed of saving a 24-megapixel result picture, each save next to its
// baseline, timed in turns within the same benchmark so both see the same
// machine:
//
//   BmpSaveVsPlainWrite   saveResultAsBmp() against writing the same number
//                         of bytes from memory to a file with QFile
//   JpegSaveVsBareLibjpeg saveResultAsJpeg() against libjpeg compressing the
//                         same pixels into memory, with nothing around it
//
// Each reports the mean time per round of the save and its baseline and
// their "ratio" (save / baseline). A save puts its file in place only once
// the file is on the disk (QSaveFile syncs it before the rename), which a
// plain write does not wait for; so each also reports a second baseline
// that does the same sync ("synced_ms": the plain write, or the compressed
// bytes written to a file, followed by fdatasync) and "ratio_synced".
// The files go to a temporary folder beside the others.
#include "BmpWriter.h"
#include "Picture.h"
#include "SavePicture.h"

#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <memory>
#include <unistd.h>

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

// What an edge pass leaves: mostly white, with coloured boundary pixels
// along the outlines of regions (about a fifth of the picture).
Picture resultLike() {
    Picture picture(Width, Height, 24);
    for (int y = 0; y < Height; ++y) {
        uchar* row = picture.row(y);
        for (int x = 0; x < Width; ++x) {
            const bool edge = (x * 7 + y * 3) % 97 < 9 || (x * x / 31 + y) % 53 < 4;
            uchar* p = row + 3 * x;
            p[0] = edge ? uchar(x * 255 / Width) : 255;
            p[1] = edge ? uchar(y * 255 / Height) : 255;
            p[2] = edge ? uchar((x + y) & 0xFF) : 255;
        }
    }
    return picture;
}

const Picture& result() {
    static const Picture picture = resultLike();
    return picture;
}

using Clock = std::chrono::steady_clock;

template <typename F> double secondsOf(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void plainWrite(const QString& path, const char* bytes, qint64 size, bool sync) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered) ||
        file.write(bytes, size) != size || (sync && ::fdatasync(file.handle()) != 0))
        std::abort();
    file.close();
}

struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};
using Compressed = std::unique_ptr<unsigned char, FreeBytes>;

// libjpeg on its own, set up as the save sets it up, into memory.
Compressed bareCompress(const Picture& picture, unsigned long& size) {
    jpeg_compress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* bytes = nullptr;
    size = 0;
    jpeg_mem_dest(&cinfo, &bytes, &size);
    cinfo.image_width = JDIMENSION(picture.width());
    cinfo.image_height = JDIMENSION(picture.height());
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    while (cinfo.next_scanline < cinfo.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(picture.constRow(int(cinfo.next_scanline)));
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return Compressed(bytes);
}

struct Totals {
    double save = 0;
    double baseline = 0;
    double synced = 0;
    int rounds = 0;
};

void report(benchmark::State& state, const Totals& t) {
    state.counters["save_ms"] = 1000 * t.save / t.rounds;
    state.counters["baseline_ms"] = 1000 * t.baseline / t.rounds;
    state.counters["synced_ms"] = 1000 * t.synced / t.rounds;
    state.counters["ratio"] = t.save / t.baseline;
    state.counters["ratio_synced"] = t.save / t.synced;
}

void BmpSaveVsPlainWrite(benchmark::State& state) {
    const Picture& picture = result();
    QTemporaryDir dir;
    const QString savePath = dir.filePath(QStringLiteral("result.bmp"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.bmp"));
    const QByteArray bytes(qsizetype(bmp24FileSize(Width, Height)), '\x7F');
    Totals t;
    for (auto _ : state) {
        t.baseline += secondsOf([&] { plainWrite(plainPath, bytes.data(), bytes.size(), false); });
        t.synced += secondsOf([&] { plainWrite(plainPath, bytes.data(), bytes.size(), true); });
        const double s = secondsOf([&] { saveResultAsBmp(picture, savePath); });
        t.save += s;
        state.SetIterationTime(s);
        ++t.rounds;
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
    report(state, t);
}

void JpegSaveVsBareLibjpeg(benchmark::State& state) {
    const Picture& picture = result();
    QTemporaryDir dir;
    const QString savePath = dir.filePath(QStringLiteral("result.jpg"));
    const QString plainPath = dir.filePath(QStringLiteral("plain.jpg"));
    Totals t;
    for (auto _ : state) {
        unsigned long size = 0;
        t.baseline += secondsOf([&] { benchmark::DoNotOptimize(bareCompress(picture, size)); });
        t.synced += secondsOf([&] {
            const Compressed bytes = bareCompress(picture, size);
            plainWrite(plainPath, reinterpret_cast<const char*>(bytes.get()), qint64(size), true);
        });
        const double s = secondsOf([&] { saveResultAsJpeg(picture, savePath); });
        t.save += s;
        state.SetIterationTime(s);
        ++t.rounds;
    }
    state.SetItemsProcessed(state.iterations() * std::int64_t(Width) * Height);
    report(state, t);
}

} // namespace

BENCHMARK(BmpSaveVsPlainWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(JpegSaveVsBareLibjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);

BENCHMARK_MAIN();
