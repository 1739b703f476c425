// The open, the pass and the save: the way for a plain bitmap going to a
// bitmap (BitmapWay.cpp), every other way through pictures in the module
// that PicturesWay.cpp makes, loaded when an input first needs it.
#include "PictureConversion.h"

#include "Modules.h"

#include <QFile>
#include <mutex>
#include <string>

namespace {

// The module with the way through pictures, loaded once; null when it
// cannot be, after saying why.
ConvertThroughPictures* picturesWay(const MessageSink& report) {
    static std::once_flag once;
    static ConvertThroughPictures* way = nullptr;
    static QString failure;
    std::call_once(once, [] {
        std::string why;
        if (auto* find = reinterpret_cast<FindConvertThroughPictures*>(
                moduleFunction("findedges-pictures.so", "vfe_convert_through_pictures", why))) {
            way = find();
            return;
        }
        failure = QStringLiteral("findedges: cannot load the pictures module (") +
                  QString::fromStdString(why) + QStringLiteral(")");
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
        done = convertPlainBitmap(QFile::encodeName(input).toStdString(),
                                  QFile::encodeName(output).toStdString(), settings, outcome.read,
                                  onRead);
        outcome.written = done;
    });
    // A failure on the way counts as done: the file was read.
    if (done || outcome.read) return outcome;
    ConvertThroughPictures* way = picturesWay(report);
    if (!way) return outcome;
    return way(input, output, settings, report, onRead);
}
