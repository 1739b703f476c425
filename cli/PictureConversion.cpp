// The open, the pass and the save, with the window program's messages.
//
// The open's messages are the ones its message boxes show, unchanged; the
// pass and the save report through the application's default error report
// in the window program, which ends a message with a full stop, so the same
// is done here. Messages are printed on one line each: a line feed inside
// one (a system's error description) becomes a space.
#include "PictureConversion.h"

#include "EdgePass.h"
#include "Error.h"
#include "OpenPicture.h"
#include "Picture.h"
#include "SavePicture.h"

#include <cstdint>
#include <exception>
#include <new>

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

} // namespace

ConversionOutcome convertPicture(const QString& input, const QString& output,
                                 const ConversionSettings& settings, const MessageSink& report,
                                 const std::function<void(const Picture&)>& onRead) {
    ConversionOutcome outcome;
    const auto show = [&](const QString& message) { report(oneLine(message)); };
    const auto showError = [&](const QString& message) { show(errorReportText(message)); };
    try {
        Picture source;
        // A branch that reads its file is the one thing that assigns to the
        // source, and assigning raises its change notification.
        source.setOnChange([&outcome] { outcome.read = true; });
        openPicture(input, source, CommandLineOpenSettings, show);
        source.setOnChange({});
        if (!outcome.read) return outcome;
        if (onRead) onRead(source);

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
