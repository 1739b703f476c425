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

#include <cstdint>
#include <exception>
#include <map>
#include <new>
#include <optional>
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

// The shorter way for a bitmap going to a bitmap (see the header). False,
// having done nothing, when the input is not such a file; the ordinary way
// then reads it and says what is wrong with it.
bool convertCompleteBitmap(const QString& input, const QString& output,
                           const ConversionSettings& settings, ConversionOutcome& outcome,
                           const std::function<void(const SourceInfo&)>& onRead) {
    if (settings.jpeg || !pathNamesBitmap(input) || pathNamesJpeg(input)) return false;
    std::optional<FileBytes> file;
    try {
        file.emplace(input);
    } catch (const Error&) {
        return false;
    }
    const std::optional<Bmp24Pixels> pixels = completeBmp24Pixels(file->source());
    if (!pixels) return false;
    outcome.read = true;
    if (onRead) onRead({pixels->width, pixels->height, 24});

    const edges::PixelRows rows{pixels->first, pixels->stride, pixels->width, pixels->height};
    writeFileAtomically(output, [&](ByteSink& sink) {
        Bmp24RowWriter bitmap(sink, rows.width, rows.height);
        if (settings.findEdges) {
            BitmapRows into(bitmap, rows.width);
            edges::findEdges(rows, into, settings.depth);
        } else {
            for (int y = 0; y < rows.height; ++y)
                bitmap.putRow(y, rows.first + std::ptrdiff_t(y) * rows.stride);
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
