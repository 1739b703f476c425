// Running the findedges binary from the tests, and the picture files its
// runs read and the outputs they must write, made with the same libraries.
#pragma once

#include "../edges/EdgeTestPictures.h"
#include "BmpReader.h"
#include "BmpWriter.h"
#include "ByteSink.h"
#include "ByteSource.h"
#include "EdgePass.h"
#include "JpegReader.h"
#include "JpegWriter.h"
#include "Picture.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdint>
#include <gtest/gtest.h>
#include <ostream>

namespace cli_test {

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the binary (the one built, unless told another) to its end; a run
// that crashes or hangs fails the test.
inline RunResult runFindEdges(const QStringList& args,
                              const QString& program = QStringLiteral(FINDEDGES_BINARY)) {
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.start();
    RunResult run;
    if (!process.waitForStarted(30000)) {
        ADD_FAILURE() << "findedges did not start";
        return run;
    }
    process.closeWriteChannel();
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        ADD_FAILURE() << "findedges did not finish";
    }
    if (process.exitStatus() != QProcess::NormalExit) ADD_FAILURE() << "findedges crashed";
    run.exitCode = process.exitCode();
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// The lines of stderr, without their line feeds.
inline QStringList linesOf(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

inline QByteArray bmpBytesOf(const Picture& picture) {
    MemorySink sink;
    writeBmp24(picture, sink);
    return sink.bytes();
}

inline Picture bmpPictureOf(const QByteArray& bytes) {
    ByteSource source(bytes.constData(), std::size_t(bytes.size()));
    return readBmp(source);
}

inline Picture jpegPictureOf(const QByteArray& bytes) {
    ByteSource source(bytes.constData(), std::size_t(bytes.size()));
    return readJpeg(source, JpegReadOptions{});
}

inline Picture edgesOf(const Picture& source, int depth) {
    Picture result;
    edges::findEdges(source, result, depth);
    return result;
}

// A small scene with soft gradients, hard edges and noise, so that every
// depth gives another result.
inline Picture scene(int width = 41, int height = 29) {
    return edges::testing::photoLike(width, height);
}

// A bitmap file of 8 bits per pixel with a palette of four colours, rows
// given top first.
inline QByteArray indexedBmp(int width, int height) {
    const std::uint32_t rowBytes = (std::uint32_t(width) + 3) & ~3u;
    const std::uint32_t paletteBytes = 4 * 4;
    const std::uint32_t offset = 54 + paletteBytes;
    QByteArray file(qsizetype(offset + rowBytes * std::uint32_t(height)), '\0');
    auto put = [&file](int at, std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i)
            file[at + i] = char(value >> (8 * i));
    };
    file[0] = 'B';
    file[1] = 'M';
    put(2, std::uint32_t(file.size()), 4);
    put(10, offset, 4);
    put(14, 40, 4);
    put(18, std::uint32_t(width), 4);
    put(22, std::uint32_t(height), 4);
    put(26, 1, 2);
    put(28, 8, 2);
    put(46, 4, 4);                                                             // colours used
    const std::uint32_t palette[4] = {0x000000, 0xFF0000, 0x00C000, 0xFFFFFF}; // 0xRRGGBB
    for (int i = 0; i < 4; ++i)
        put(54 + 4 * i, palette[i], 4); // stored B, G, R, 0
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            file[qsizetype(offset + rowBytes * std::uint32_t(height - 1 - y) + std::uint32_t(x))] =
                char((x / 2 + y) % 4);
    return file;
}

// A fresh folder for a test's files.
class CliFiles : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }
    QString path(const QString& name) const { return dir.filePath(name); }
    // Writes a file (and its folders) in the test's folder; gives its path.
    QString file(const QString& name, const QByteArray& bytes) const {
        const QString p = path(name);
        QDir().mkpath(QFileInfo(p).absolutePath());
        EXPECT_TRUE(writeAllBytes(p, bytes));
        return p;
    }
    QTemporaryDir dir;
};

// The names in a folder, hidden ones included: a run must leave no
// temporary behind.
inline QStringList namesIn(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace cli_test

inline void PrintTo(const QString& s, std::ostream* os) {
    *os << s.toStdString();
}
