// The program's one error class: every failure travels as an Error carrying
// the message text the user will read. The text is held as UTF-8, so that
// code that works on bytes alone (the edge pass, the bitmap rows, files)
// can throw it without needing Qt.
#pragma once

#include <QString>
#include <exception>
#include <new>
#include <string>

class Error : public std::exception {
public:
    explicit Error(std::string utf8Message) : utf8_(std::move(utf8Message)) {}
    explicit Error(const char* utf8Message) : utf8_(utf8Message) {}
    explicit Error(const QString& message) : utf8_(message.toStdString()) {}

    QString message() const { return QString::fromStdString(utf8_); }
    const std::string& utf8Message() const noexcept { return utf8_; }
    const char* what() const noexcept override { return utf8_.c_str(); }

    static Error outOfMemory() { return Error("Out of memory"); }
    static Error streamRead() { return Error("Stream read error"); }
    static Error streamWrite() { return Error("Stream write error"); }
    static Error cannotOpen(const QString& path) {
        return Error(QStringLiteral("Cannot open file %1").arg(path));
    }
    // The path as UTF-8 bytes: the files are created by code that works
    // on them.
    static Error cannotCreate(const std::string& path) {
        return Error("Cannot create file " + path);
    }

private:
    std::string utf8_;
};

// What the default error report shows for an error's message: a full stop
// is added when the message's last character sorts after ".".
inline QString errorReportText(const QString& message) {
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) return message + QLatin1Char('.');
    return message;
}

// Runs work and hands the message of what it throws to report: an Error's
// own, "Out of memory" when memory could not be had, the text of any other
// standard exception. Anything else passes on.
template <class Work, class Report> void reportingErrors(const Work& work, const Report& report) {
    try {
        work();
    } catch (const Error& error) {
        report(error.message());
    } catch (const std::bad_alloc&) {
        report(Error::outOfMemory().message());
    } catch (const std::exception& error) {
        report(QString::fromLocal8Bit(error.what()));
    }
}
