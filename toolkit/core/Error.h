// The program's one error class: every failure travels as an Error carrying
// the message text the user will read.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>
#include <new>

class Error : public std::exception {
public:
    explicit Error(QString message) : message_(std::move(message)), utf8_(message_.toUtf8()) {}

    const QString& message() const noexcept { return message_; }
    const char* what() const noexcept override { return utf8_.constData(); }

    static Error outOfMemory() { return Error(QStringLiteral("Out of memory")); }
    static Error streamRead() { return Error(QStringLiteral("Stream read error")); }
    static Error streamWrite() { return Error(QStringLiteral("Stream write error")); }
    static Error cannotOpen(const QString& path) {
        return Error(QStringLiteral("Cannot open file %1").arg(path));
    }
    static Error cannotCreate(const QString& path) {
        return Error(QStringLiteral("Cannot create file %1").arg(path));
    }

private:
    QString message_;
    QByteArray utf8_;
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
