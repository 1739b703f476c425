// The program's one error class: every failure travels as an Error carrying
// the message text the user will read. The text is held as UTF-8 bytes, so
// that code working on bytes alone (the edge pass, the readers and writers,
// files named by bytes that need not be valid UTF-8) can throw it.
//
// Where the system gave a reason for a failure (errno), the error keeps its
// description apart from the message: the windows show the message as it
// stands, the command-line tool adds the reason after it.
//
// Every message an Error carries is made here, by a named constructor, so
// that the program's messages stand in one table: code that fails throws
// Error::streamRead(), never a text of its own.
#pragma once

#include <QString>
#include <cstddef>
#include <exception>
#include <new>
#include <string>
#include <utility>

class Error : public std::exception {
public:
    explicit Error(std::string utf8Message, std::string reason = {})
        : utf8_(std::move(utf8Message)), reason_(std::move(reason)) {}
    explicit Error(const char* utf8Message) : utf8_(utf8Message) {}
    explicit Error(const QString& message) : utf8_(message.toStdString()) {}

    QString message() const { return QString::fromStdString(utf8_); }
    const std::string& utf8Message() const noexcept { return utf8_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    // The system's description of what went wrong ("No such file or
    // directory"); empty when the system said nothing.
    const std::string& reason() const noexcept { return reason_; }

    // ---- memory, bytes and files ----

    static Error outOfMemory() { return Error("Out of memory"); }
    static Error streamRead(int errnum = 0) { return Error("Stream read error", describe(errnum)); }
    static Error streamWrite(int errnum = 0) {
        return Error("Stream write error", describe(errnum));
    }
    // The path as the system's bytes (UTF-8 for names that are text).
    static Error cannotOpen(const std::string& path, int errnum = 0) {
        return Error("Cannot open file " + path, describe(errnum));
    }
    static Error cannotCreate(const std::string& path, int errnum = 0) {
        return Error("Cannot create file " + path, describe(errnum));
    }
    static Error cannotCreateTemporary(const std::string& folder, int errnum = 0) {
        return Error("Cannot create a temporary file in " + folder, describe(errnum));
    }
    // Writing into the file itself failed, and so did putting its old
    // contents back from the backup.
    static Error oldContentsKeptIn(const std::string& path, const std::string& backup, int errnum) {
        return Error("Cannot write file " + path + "; its old contents are in " + backup,
                     describe(errnum));
    }
    // No failure: what a save or an open found beside the file.
    static Error interruptedSave(const std::string& path, const std::string& backup) {
        return Error("An earlier save to " + path + " was interrupted; its old contents are in " +
                     backup);
    }

    // ---- pictures ----

    // Rows of a layout a sink does not take, or a picture of a depth there
    // is no storage for.
    static Error invalidPixelFormat() { return Error("Invalid pixel format"); }
    // A Windows bitmap the reader does not take, or a stored bitmap that
    // is none.
    static Error bitmapNotValid() { return Error("Bitmap image is not valid"); }
    // libjpeg's message code for a failure, and its own text for it as the
    // reason.
    static Error jpeg(int code, const std::string& text = {}) {
        return Error("JPEG error #" + std::to_string(code), text);
    }
    // libpng's and libtiff's own text for a failure.
    static Error png(const std::string& text) { return Error("PNG error: " + text); }
    static Error tiff(const std::string& text) { return Error("TIFF error: " + text); }
    // libwebp's failures, in our words (the library has none of its own).
    static Error webp(const std::string& text) { return Error("WebP error: " + text); }
    static Error webpNotWebp() { return webp("the file is not a WebP file"); }
    static Error webpDamaged() { return webp("the picture's data is damaged"); }
    static Error webpNotSupported() {
        return webp("the file uses a feature libwebp does not have");
    }
    // libwebp's encoder failed with this error code (-1: its settings were
    // refused).
    static Error webpCannotEncode(int code) {
        return webp("the picture cannot be encoded (libwebp's error " + std::to_string(code) + ")");
    }
    // A picture wider or taller than the format holds (16383 pixels).
    static Error webpTooLarge(int width, int height, int most) {
        return webp("a picture of " + std::to_string(width) + "x" + std::to_string(height) +
                    " pixels is larger than WebP holds (" + std::to_string(most) + " a side)");
    }
    // libtiff failed without a word.
    static Error tiffUnreadable() { return tiff("the file cannot be read"); }
    static Error tiffUnwritable() { return tiff("the file cannot be written"); }
    static Error tiffWithoutPixels() { return tiff("the picture has no pixels"); }
    static Error tiffWithoutColourMap() { return tiff("the palette picture has no colour map"); }
    // A TIFF file of a kind the reader does not take, named ("compression
    // CCITT Group 4", "colour space CMYK").
    static Error tiffNotSupported(const std::string& what) {
        return Error("TIFF " + what + " is not supported");
    }
    // A file whose first bytes tell another format than its name's ending.
    static Error readAsContents(const std::string& contents, const std::string& named) {
        return Error("the file is " + contents + ", not " + named + " as its name says; read as " +
                     contents);
    }
    // A picture without pixels has no file to be written as.
    static Error nothingToWrite() { return Error("nothing to write: the picture is empty"); }

    // ---- warnings: what a reader noticed that did not stop it ----

    // The bytes stop inside the picture; the rest of it is the library's
    // filling (grey for JPEG).
    static Error fileEndsEarly() { return Error("the file ends before the picture does"); }
    // Coded data the library could not make sense of, skipped or guessed.
    static Error pictureDataDamaged() {
        return Error("the picture's data is damaged; the damaged part may look wrong");
    }
    // A library's own words for any other warning.
    static Error jpegWarning(const std::string& text) { return Error("JPEG warning: " + text); }
    static Error pngWarning(const std::string& text) { return Error("PNG warning: " + text); }
    static Error tiffWarning(const std::string& text) { return Error("TIFF warning: " + text); }
    // A warning with --strict: the output is not written.
    static Error notWrittenOnWarning() {
        return Error("not written: --strict takes a warning for an error");
    }

    // ---- a photo's metadata on its way into a file ----

    // A part an output file cannot carry soundly, left out of it.
    static Error iccProfileTooLarge(std::size_t bytes, std::size_t most) {
        return Error("the ICC profile is left out: it has " + std::to_string(bytes) +
                     " bytes, and a JPEG file carries at most " + std::to_string(most));
    }
    static Error iccProfileNotSound() {
        return Error("the ICC profile is left out: its header is not that of a profile");
    }
    static Error xmpNotUtf8() {
        return Error("the XMP packet is left out: a PNG file carries it in UTF-8 alone");
    }
    static Error exifBlockNotSound() {
        return Error("the EXIF block is left out: it holds no TIFF structure");
    }
    static Error metadataTooLargeForJpeg(const std::string& what, std::size_t bytes,
                                         std::size_t most) {
        return Error(what + " is left out: it has " + std::to_string(bytes) +
                     " bytes, and a JPEG marker carries at most " + std::to_string(most));
    }

    // ---- the open ----

    // A path that names neither format the open reads.
    static Error noPictureFormat() {
        return Error("Please open a valid bitmap .BMP or .JPEG /JPG file");
    }
    // A branch of the open that failed, with the failure's own message and
    // reason.
    static Error branchFailed(const Error& cause) {
        return Error("Please use valid pictures with valid filenames " + cause.utf8Message(),
                     cause.reason());
    }

    // ---- the GIMP plug-in ----

    static Error depthOutOfRange(int given) {
        return Error("The depth must be a whole number from 0 to 255, not " +
                     std::to_string(given));
    }
    static Error backgroundOutOfRange(int given) {
        return Error("The background must be 0 (white) or 1 (transparent), not " +
                     std::to_string(given));
    }
    static Error argumentCount(int given) {
        return Error("Velmora FIND EDGES takes 5 arguments (run-mode, image, drawable, depth, "
                     "background), not " +
                     std::to_string(given));
    }
    static Error layerGroupPicked() {
        return Error("A layer group has no pixels of its own to find edges in: pick one of the "
                     "layers inside it in the Layers dialog");
    }
    static Error layerMaskPicked() {
        return Error("Edges are found in a layer's colours, not in its mask: click the layer's "
                     "own thumbnail, left of the mask's, in the Layers dialog");
    }
    static Error channelPicked() {
        return Error("Edges are found in a layer's colours, not in a channel: pick a layer in "
                     "the Layers dialog");
    }

    // What the default error report shows for a failure that is no
    // exception the program knows.
    static Error unknown() { return Error(QStringLiteral("Unknown error")); }

    // The system's text for an errno value; empty for 0.
    static std::string describe(int errnum);

private:
    std::string utf8_;
    std::string reason_;
};

// What the default error report shows for an error's message: a full stop
// is added when the message's last character sorts after ".".
inline QString errorReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

// Runs work and returns what it returns; memory that could not be had
// (std::bad_alloc) leaves it as Error::outOfMemory(). For the places where
// a failure leaves a stage for callers that take our Error: a reader's
// entry, a writer's start, the pass, the save. Code within a stage lets
// std::bad_alloc pass; a C library's frames and the end of a thread are
// crossed with what was thrown kept as it was (LibraryStep.h, RowRelay,
// Crew), and the reports (reportingErrors) word it the same.
template <class Work> decltype(auto) outOfMemoryAsError(Work&& work) {
    try {
        return std::forward<Work>(work)();
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

// Runs work and hands what it throws to report: an Error as it is, "Out of
// memory" when memory could not be had, the text of any other standard
// exception. Anything else passes on.
template <class Work, class Report> void reportingErrors(const Work& work, const Report& report) {
    try {
        outOfMemoryAsError(work);
    } catch (const Error& error) {
        report(error);
    } catch (const std::exception& error) {
        report(Error(error.what()));
    }
}
