// One picture from file to file, as the window program does it in three
// clicks: the open (both branches, their messages), the edge pass, the save.
// Shared by the single run and each input of a batch.
#pragma once

#include "BitmapWay.h"
#include "Error.h"

#include <QString>
#include <functional>

// Receives each message the window program would show in a message box,
// already made one line.
using MessageSink = std::function<void(const QString&)>;

struct ConversionOutcome {
    bool read = false;
    bool written = false;
};

// Reads input, finds its edges (unless settings say not to) and writes
// output. onRead, when given, learns of the source picture as read, before
// the pass. Never throws: every failure becomes a message.
//
// A complete uncompressed 24-bit bitmap that only the open's bitmap branch
// reads, going to a bitmap, takes the shorter way of BitmapWay.h, with the
// same outcome.
ConversionOutcome convertPicture(const QString& input, const QString& output,
                                 const ConversionSettings& settings, const MessageSink& report,
                                 const std::function<void(const SourceInfo&)>& onRead = {});

// The way through pictures, as the module hands it out.
using ConvertThroughPictures = ConversionOutcome(
    const QString& input, const QString& output, const ConversionSettings& settings,
    const MessageSink& report, const std::function<void(const SourceInfo&)>& onRead);
using FindConvertThroughPictures = ConvertThroughPictures*();

// Messages are printed on one line each: a line feed inside one (a
// system's error description) becomes a space.
inline QString oneLine(QString message) {
    message.replace(QLatin1String("\r\n"), QLatin1String(" "));
    message.replace(QLatin1Char('\n'), QLatin1Char(' '));
    message.replace(QLatin1Char('\r'), QLatin1Char(' '));
    return message;
}

// Runs work and reports what it throws as the window program would: the
// open's messages are shown as they are, but the pass and the save report
// through the application's default error report, which ends a message with
// a full stop, so the same is done here.
template <class Work> void reportingFailures(const MessageSink& report, const Work& work) {
    reportingErrors(work,
                    [&](const QString& message) { report(oneLine(errorReportText(message))); });
}
