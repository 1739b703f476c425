// Speed of opening 24-megapixel pictures, each open next to its baseline,
// timed in turns within the same benchmark so both see the same machine:
//
//   JpegOpenVsBareLibjpeg   opening a JPEG file (file in the page cache:
//                           read as decoded into the picture) against
//                           libjpeg decoding the same bytes from memory into
//                           a fresh buffer, with nothing around it
//   JpegDecodeVsBareLibjpeg the same, our reader on the bytes in memory
//   BmpOpenVsReadingBytes   opening a 24-bit bitmap file against reading the
//                           file's bytes into memory with QFile
//   BmpDecodeVsReadingBytes our reader on the bytes in memory, same baseline
//
// Each reports the mean time per round of the open and its baseline and
// their "ratio" (open / baseline). Every round makes a new picture, as an
// open does, so both sides pay for fresh memory. The files go to a
// temporary folder.
#include "OpenPicture.h"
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

namespace {

constexpr int Width = 6000;
constexpr int Height = 4000;

// Photo-like content: broad gradients, a few hard shapes and a fine grain,
// so the JPEG file has the entropy of a camera picture (a few MB).
Picture photoLike() {
    Picture picture(Width, Height, 24);
    std::uint32_t noise = 12345;
    for (int y = 0; y < Height; ++y) {
        uchar* row = picture.row(y);
        for (int x = 0; x < Width; ++x) {
            noise = noise * 1664525u + 1013904223u;
            const int grain = int(noise >> 28) - 8;
            const bool disc = (x - 2000) * (x - 2000) + (y - 1500) * (y - 1500) < 900 * 900;
            const bool bar = (x / 150 + y / 400) % 7 == 0;
            uchar* p = row + 3 * x;
            p[0] = uchar(std::clamp(x * 255 / Width + (disc ? 60 : 0) + grain, 0, 255));
            p[1] = uchar(std::clamp(y * 255 / Height - (bar ? 50 : 0) + grain, 0, 255));
            p[2] = uchar(std::clamp(((x + y) / 40) % 256 / 2 + 64 + grain, 0, 255));
        }
    }
    return picture;
}

struct Files {
    QTemporaryDir dir;
    QString jpegPath;
    QString bmpPath;
    QByteArray jpeg;
    QByteArray bmp;
};

const Files& files() {
    static Files* made = [] {
        auto* f = new Files;
        const Picture picture = photoLike();
        f->jpeg = pictureFileBytes(picture, FormatId::Jpeg);
        f->bmp = pictureFileBytes(picture, FormatId::Bmp);
        f->jpegPath = f->dir.filePath(QStringLiteral("photo.jpg"));
        f->bmpPath = f->dir.filePath(QStringLiteral("photo.bmp"));
        for (const auto& [path, bytes] : {std::pair{f->jpegPath, f->jpeg}, {f->bmpPath, f->bmp}}) {
            QFile file(path);
            if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) std::abort();
        }
        return f;
    }();
    return *made;
}

// The open's own read of a file, as the open operation's branch does it.
Picture openFile(const QString& path, bool jpeg) {
    return readPictureFile(path, jpeg ? PictureFileKind::Jpeg : PictureFileKind::Bitmap, {});
}

Picture decodeBytes(const QByteArray& data, bool jpeg) {
    return readPictureBytes(data, jpeg ? PictureFileKind::Jpeg : PictureFileKind::Bitmap);
}

// libjpeg on its own: the same settings, rows into a fresh buffer.
void bareDecode(const QByteArray& data) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr errors;
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.dct_method = JDCT_ISLOW;
    jpeg_start_decompress(&cinfo);
    const std::size_t stride = std::size_t(cinfo.output_width) * 3;
    std::unique_ptr<JSAMPLE[]> pixels(new JSAMPLE[stride * cinfo.output_height]);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels.get() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    benchmark::DoNotOptimize(pixels.get());
    jpeg_destroy_decompress(&cinfo);
}

void readBytes(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) std::abort();
    const QByteArray bytes = file.readAll();
    benchmark::DoNotOptimize(bytes.constData());
}

using Clock = std::chrono::steady_clock;

template <typename F> double secondsOf(F&& f) {
    const auto start = Clock::now();
    f();
    return std::chrono::duration<double>(Clock::now() - start).count();
}

template <typename Open, typename Baseline>
void openVsBaseline(benchmark::State& state, Open&& open, Baseline&& baseline) {
    double openTotal = 0, baselineTotal = 0;
    int rounds = 0;
    for (auto _ : state) {
        baselineTotal += secondsOf(baseline);
        const double s = secondsOf([&] {
            const Picture picture = open();
            benchmark::DoNotOptimize(picture.constRow(0));
        });
        openTotal += s;
        state.SetIterationTime(s);
        ++rounds;
    }
    state.counters["open_ms"] = 1000 * openTotal / rounds;
    state.counters["baseline_ms"] = 1000 * baselineTotal / rounds;
    state.counters["ratio"] = openTotal / baselineTotal;
    state.SetItemsProcessed(state.iterations() * std::int64_t(Width) * Height);
}

void JpegOpenVsBareLibjpeg(benchmark::State& state) {
    const Files& f = files();
    openVsBaseline(
        state, [&] { return openFile(f.jpegPath, true); }, [&] { bareDecode(f.jpeg); });
}

void JpegDecodeVsBareLibjpeg(benchmark::State& state) {
    const Files& f = files();
    openVsBaseline(
        state, [&] { return decodeBytes(f.jpeg, true); }, [&] { bareDecode(f.jpeg); });
}

void BmpOpenVsReadingBytes(benchmark::State& state) {
    const Files& f = files();
    openVsBaseline(
        state, [&] { return openFile(f.bmpPath, false); }, [&] { readBytes(f.bmpPath); });
}

void BmpDecodeVsReadingBytes(benchmark::State& state) {
    const Files& f = files();
    openVsBaseline(
        state, [&] { return decodeBytes(f.bmp, false); }, [&] { readBytes(f.bmpPath); });
}

} // namespace

BENCHMARK(JpegOpenVsBareLibjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(JpegDecodeVsBareLibjpeg)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(5);
BENCHMARK(BmpOpenVsReadingBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);
BENCHMARK(BmpDecodeVsReadingBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(3);

BENCHMARK_MAIN();
