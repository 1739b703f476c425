// The open, the pass and the save, with the window program's messages.
//
// The open's messages are the ones its message boxes show, unchanged; the
// pass and the save report through the application's default error report
// in the window program, which ends a message with a full stop, so the same
// is done here. Messages are printed on one line each: a line feed inside
// one (a system's error description) becomes a space.
#include "PictureConversion.h"

#include "AtomicFileWrite.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "EdgePass.h"
#include "Error.h"
#include "FileBytes.h"
#include "OpenPicture.h"
#include "Picture.h"
#include "SavePicture.h"

#include <QFile>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <map>
#include <new>
#include <optional>
#include <sys/uio.h>
#include <vector>

namespace {

QString oneLine(QString message) {
    message.replace(QLatin1String("\r\n"), QLatin1String(" "));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    message.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return message;
}

// The command line has no screen to ask; JPEG files decode as they do on
// any display of more than 8 bits per pixel.
const OpenSettings CommandLineOpenSettings{};

// The result picture, already of the source's size so that the pass's
// resize changes nothing: a resize would first paint the whole new picture
// white, only for the pass to paint over every pixel.
Picture resultSizedLike(const Picture& source) {
    if (source.isEmpty()) return Picture();
    return Picture(source.width(), source.height(), 24);
}

// The edge pass's rows, straight into the bitmap file. Rows the pass holds
// back until the end wait here.
class BitmapRows : public edges::ResultRows {
public:
    BitmapRows(Bmp24RowWriter& file, int width) : file_(file), rowBytes_(std::size_t(width) * 3) {}
    void putFinal(int y, const unsigned char* row) override { file_.putRow(y, row); }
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

    // Rows [y, y + count) into rows[0] to rows[count - 1]; count <= MaxRows.
    void read(int y, int count, unsigned char* const* rows) const {
        static constexpr int MaxRows = 64;
        if (count <= 0) return;
        if (count > MaxRows) {
            read(y, MaxRows, rows);
            read(y + MaxRows, count - MaxRows, rows + MaxRows);
            return;
        }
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

private:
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
                for (int i = 0; i < count; ++i)
                    bitmap.putRow(y + i, places[i]);
            }
        }
        bitmap.finish();
    });
    return true;
}

} // namespace

ConversionOutcome convertPicture(const QString& input, const QString& output,
                                 const ConversionSettings& settings, const MessageSink& report,
                                 const std::function<void(const SourceInfo&)>& onRead) {
    ConversionOutcome outcome;
    const auto show = [&](const QString& message) { report(oneLine(message)); };
    const auto showError = [&](const QString& message) { show(errorReportText(message)); };
    try {
        if (convertCompleteBitmap(input, output, settings, outcome, onRead)) {
            outcome.written = true;
            return outcome;
        }
        Picture source;
        // A branch that reads its file is the one thing that assigns to the
        // source, and assigning raises its change notification.
        source.setOnChange([&outcome] { outcome.read = true; });
        openPicture(input, source, CommandLineOpenSettings, show);
        source.setOnChange({});
        if (!outcome.read) return outcome;
        if (onRead) onRead({source.width(), source.height(), source.bitsPerPixel()});

        if (settings.findEdges) {
            Picture result = resultSizedLike(source);
            edges::findEdges(source, result, settings.depth);
            // The source's pixels are not needed any more; give them back
            // before the save makes its buffers.
            source = Picture();
            if (settings.jpeg)
                saveResultAsJpeg(result, output);
            else
                saveResultAsBmp(result, output);
        } else if (settings.jpeg) {
            saveResultAsJpeg(source, output);
        } else {
            saveResultAsBmp(source, output);
        }
        outcome.written = true;
    } catch (const Error& error) {
        showError(error.message());
    } catch (const std::bad_alloc&) {
        showError(Error::outOfMemory().message());
    } catch (const std::exception& error) {
        showError(QString::fromLocal8Bit(error.what()));
    }
    return outcome;
}
