// The open, the pass and the save: the way for a plain bitmap going to a
// bitmap here, every other way through pictures in the module that
// PicturesWay.cpp makes, loaded when an input first needs it.
#include "PictureConversion.h"

#include "AtomicFileWrite.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "EdgePass.h"
#include "Error.h"
#include "FileBytes.h"
#include "OpenPicture.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <dlfcn.h>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <sys/uio.h>
#include <unistd.h>
#include <vector>

namespace {

// The edge pass's rows, straight into the bitmap file. Rows the pass holds
// back until the end wait here.
class BitmapRows : public edges::ResultRows {
public:
    BitmapRows(Bmp24RowWriter& file, int width) : file_(file), rowBytes_(std::size_t(width) * 3) {}
    void putFinal(int y, const unsigned char* row) override { file_.putRow(y, row); }
    void putFinalRows(int y, int count, const unsigned char* const* rows) override {
        file_.putRows(y, count, rows);
    }
    void putHeld(int y, const unsigned char* row) override {
        held_[y].assign(row, row + rowBytes_);
    }
    unsigned char* held(int y) override { return held_.at(y).data(); }
    void release(int y) override {
        const auto it = held_.find(y);
        file_.putRow(y, it->second.data());
        held_.erase(it);
    }

private:
    Bmp24RowWriter& file_;
    std::size_t rowBytes_;
    std::map<int, std::vector<unsigned char>> held_;
};

// Reads rows of a bitmap file with one system call per run of rows, straight
// into where they go. Reading a file so costs what copying its bytes costs;
// first touching the pages of a mapping of it costs several times that.
class BitmapFileRows {
public:
    BitmapFileRows(QFile& file, const Bmp24Pixels& pixels)
        : handle_(file.handle()), pixels_(pixels), rowBytes_(std::size_t(pixels.width) * 3),
          padding_(std::size_t(std::abs(pixels.stride)) - rowBytes_) {}

    // Rows [y, y + count) into rows[0] to rows[count - 1], at most MaxRows
    // to a system call.
    void read(int y, int count, unsigned char* const* rows) const {
        for (int done = 0; done < count; done += MaxRows)
            readRun(y + done, std::min(MaxRows, count - done), rows + done);
    }

private:
    static constexpr int MaxRows = 64;

    // At most MaxRows rows, in one call.
    void readRun(int y, int count, unsigned char* const* rows) const {
        // In the order the file holds them, with the padding between rows
        // read into a scrap.
        iovec pieces[2 * MaxRows];
        int n = 0;
        const bool bottomUp = pixels_.stride < 0;
        for (int i = 0; i < count; ++i) {
            const int row = bottomUp ? count - 1 - i : i;
            if (i > 0 && padding_ > 0) pieces[n++] = {scrap_, padding_};
            pieces[n++] = {rows[row], rowBytes_};
        }
        const int firstInFile = bottomUp ? y + count - 1 : y;
        const std::uint64_t at =
            std::uint64_t(std::int64_t(pixels_.firstOffset) +
                          std::int64_t(firstInFile) * std::int64_t(pixels_.stride));
        readFully(pieces, n, at);
    }

    void readFully(iovec* pieces, int n, std::uint64_t at) const {
        while (n > 0) {
            const ssize_t got = preadv(handle_, pieces, n, off_t(at));
            if (got <= 0) throw Error::streamRead();
            at += std::uint64_t(got);
            std::size_t left = std::size_t(got);
            while (n > 0 && left >= pieces->iov_len) {
                left -= pieces->iov_len;
                ++pieces;
                --n;
            }
            if (n > 0) {
                pieces->iov_base = static_cast<char*>(pieces->iov_base) + left;
                pieces->iov_len -= left;
            }
        }
    }

    int handle_;
    Bmp24Pixels pixels_;
    std::size_t rowBytes_;
    std::size_t padding_;
    mutable unsigned char scrap_[4] = {};
};

// The shorter way for a bitmap going to a bitmap (see the header). False,
// having done nothing, when the input is not such a file; the ordinary way
// then reads it and says what is wrong with it.
bool convertCompleteBitmap(const QString& input, const QString& output,
                           const ConversionSettings& settings, ConversionOutcome& outcome,
                           const std::function<void(const SourceInfo&)>& onRead) {
    if (settings.jpeg || !pathNamesBitmap(input) || pathNamesJpeg(input)) return false;
    std::optional<FileBytes> file;
    try {
        file.emplace(input, false);
    } catch (const Error&) {
        return false;
    }
    const std::optional<Bmp24Pixels> pixels = completeBmp24Pixels(file->source());
    if (!pixels || file->file().handle() < 0) return false;
    outcome.read = true;
    if (onRead) onRead({pixels->width, pixels->height, 24});

    const BitmapFileRows fileRows(file->file(), *pixels);
    edges::PixelRows rows{
        pixels->first, pixels->stride, pixels->width, pixels->height,
        [&](int y, int count, unsigned char* const* into) { fileRows.read(y, count, into); }};
    writeFileAtomically(output, [&](ByteSink& sink) {
        Bmp24RowWriter bitmap(sink, rows.width, rows.height);
        if (settings.findEdges) {
            BitmapRows into(bitmap, rows.width);
            edges::findEdges(rows, into, settings.depth);
        } else {
            // A band of rows at a time, as the pass reads them.
            constexpr int Band = 16;
            std::vector<unsigned char> band(std::size_t(Band) * std::size_t(rows.width) * 3);
            unsigned char* places[Band];
            for (int i = 0; i < Band; ++i)
                places[i] = band.data() + std::size_t(i) * std::size_t(rows.width) * 3;
            for (int y = 0; y < rows.height; y += Band) {
                const int count = std::min(Band, rows.height - y);
                fileRows.read(y, count, places);
                bitmap.putRows(y, count, places);
            }
        }
        bitmap.finish();
    }, settings.sync ? FileSync::BeforeReplacing : FileSync::BySystem);
    return true;
}

// The module with the way through pictures, loaded once; null when it
// cannot be, after saying why.
ConvertThroughPictures* picturesWay(const MessageSink& report) {
    static std::once_flag once;
    static ConvertThroughPictures* way = nullptr;
    static QString failure;
    std::call_once(once, [] {
        char self[4096];
        const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
        const QString folder =
            length > 0 ? QFileInfo(QString::fromLocal8Bit(self, length)).absolutePath() : QString();
        // Beside the program in the build tree, in its library folder once
        // installed.
        const QStringList places = {folder + QStringLiteral("/findedges-pictures.so"),
                                    folder + QStringLiteral("/" VFE_PICTURES_MODULE)};
        QString why;
        for (const QString& place : places) {
            void* module = dlopen(QFile::encodeName(place).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!module) {
                if (why.isEmpty() || QFileInfo::exists(place))
                    why = QString::fromLocal8Bit(dlerror());
                continue;
            }
            if (auto* find = reinterpret_cast<FindConvertThroughPictures*>(
                    dlsym(module, "vfe_convert_through_pictures"))) {
                way = find();
                return;
            }
            why = place + QStringLiteral(": no way through pictures in it");
        }
        failure = QStringLiteral("findedges: cannot load the pictures module (") + why +
                  QStringLiteral(")");
    });
    if (!way) report(failure);
    return way;
}

} // namespace

ConversionOutcome convertPicture(const QString& input, const QString& output,
                                 const ConversionSettings& settings, const MessageSink& report,
                                 const std::function<void(const SourceInfo&)>& onRead) {
    ConversionOutcome outcome;
    bool done = false;
    reportingFailures(report, [&] {
        done = convertCompleteBitmap(input, output, settings, outcome, onRead);
        outcome.written = done;
    });
    // A failure on the way counts as done: the file was read.
    if (done || outcome.read) return outcome;
    ConvertThroughPictures* way = picturesWay(report);
    if (!way) return outcome;
    return way(input, output, settings, report, onRead);
}
