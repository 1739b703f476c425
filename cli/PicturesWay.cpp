// The way through pictures, for every input and output but a plain bitmap
// going to a bitmap: the open (both branches, their messages), the pass over
// pictures, the save. Built as the module findedges loads when an input
// first needs it, so that Qt Gui's libraries cost nothing to runs that do
// not.
#include "EdgePass.h"
#include "Error.h"
#include "OpenPicture.h"
#include "Picture.h"
#include "PictureConversion.h"
#include "SavePicture.h"

namespace {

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

ConversionOutcome convertThroughPictures(const QString& input, const QString& output,
                                         const ConversionSettings& settings,
                                         const MessageSink& report,
                                         const std::function<void(const SourceInfo&)>& onRead) {
    ConversionOutcome outcome;
    const auto show = [&](const QString& message) { report(oneLine(message)); };
    reportingFailures(report, [&] {
        Picture source;
        // A branch that reads its file is the one thing that assigns to the
        // source, and assigning raises its change notification.
        source.setOnChange([&outcome] { outcome.read = true; });
        openPicture(input, source, CommandLineOpenSettings, show);
        source.setOnChange({});
        if (!outcome.read) return;
        if (onRead) onRead({source.width(), source.height(), source.bitsPerPixel()});

        const FileSync sync = settings.sync ? FileSync::BeforeReplacing : FileSync::BySystem;
        if (settings.findEdges) {
            Picture result = resultSizedLike(source);
            edges::findEdges(source, result, settings.depth);
            // The source's pixels are not needed any more; give them back
            // before the save makes its buffers.
            source = Picture();
            if (settings.jpeg)
                saveResultAsJpeg(result, output, sync);
            else
                saveResultAsBmp(result, output, sync);
        } else if (settings.jpeg) {
            saveResultAsJpeg(source, output, sync);
        } else {
            saveResultAsBmp(source, output, sync);
        }
        outcome.written = true;
    });
    return outcome;
}

} // namespace

extern "C" __attribute__((visibility("default"))) ConvertThroughPictures*
vfe_convert_through_pictures() {
    return &convertThroughPictures;
}
