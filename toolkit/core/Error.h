// The program's one error class: every failure travels as an Error carrying
// the message text the user will read. The text is held as UTF-8 bytes, so
// that code working on bytes alone (the edge pass, the readers and writers,
// files named by bytes that need not be valid UTF-8) can throw it.
//
// Where the system gave a reason for a failure (errno), the error keeps its
// description apart from the message: the windows show the message as it
// stands, the command-line tool adds the reason after it.
#pragma once

#include <QString>
#include <exception>
#include <new>
#include <string>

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

    // libpng's and libtiff's own text for a failure.
    static Error png(const std::string& text) { return Error("PNG error: " + text); }
    static Error tiff(const std::string& text) { return Error("TIFF error: " + text); }
    // A TIFF file of a kind the reader does not take, named ("compression
    // CCITT Group 4", "colour space CMYK").
    static Error tiffNotSupported(const std::string& what) {
        return Error("TIFF " + what + " is not supported");
    }
    // A picture without pixels has no file to be written as.
    static Error nothingToWrite() { return Error("nothing to write: the picture is empty"); }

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

// Runs work and hands what it throws to report: an Error as it is, "Out of
// memory" when memory could not be had, the text of any other standard
// exception. Anything else passes on.
template <class Work, class Report> void reportingErrors(const Work& work, const Report& report) {
    try {
        work();
    } catch (const Error& error) {
        report(error);
    } catch (const std::bad_alloc&) {
        report(Error::outOfMemory());
    } catch (const std::exception& error) {
        report(Error(error.what()));
    }
}
