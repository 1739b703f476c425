// Small helpers shared by the tests.
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <fcntl.h>
#include <ostream>
#include <unistd.h>

inline QString sourcePath(const QString& relative) {
    return QStringLiteral(VFE_SOURCE_DIR "/") + relative;
}

inline QByteArray readAllBytes(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

inline bool writeAllBytes(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// An open file in a folder of its own, gone with the object.
class ScratchFile {
public:
    ScratchFile() : path_(dir_.filePath(QStringLiteral("file"))) {
        handle_ = ::open(QFile::encodeName(path_).constData(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    }
    ~ScratchFile() {
        if (handle_ >= 0) ::close(handle_);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    int handle() const { return handle_; }
    QByteArray bytes() const { return readAllBytes(path_); }

private:
    QTemporaryDir dir_;
    QString path_;
    int handle_ = -1;
};

// Failure messages show texts as text, not as lists of bytes.
inline void PrintTo(const QString& text, std::ostream* os) {
    *os << '"' << text.toStdString() << '"';
}
