// Running the findedges binary from the tests, and the picture files its
// runs read and the outputs they must write, made with the same libraries.
#pragma once

#include "ByteSink.h"
#include "FindEdges.h"
#include "JpegWriter.h"
#include "Picture.h"
#include "PictureBytes.h"
#include "PictureRows.h"
#include "TestPictures.h"
#include "TestSupport.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <ostream>
#include <poll.h>
#include <signal.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace cli_test {

struct RunResult {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    // The most memory the run held at once, in KiB.
    long peakKiB = 0;
    // The signal that ended the run, when one did (RunSetup::signalWhen).
    int signal = 0;
};

// How a run is started beyond its words.
struct RunSetup {
    // Written to standard input, which then ends.
    QByteArray input;
    // Standard output goes to this file instead of the test ("/dev/full").
    std::string stdoutFile;
    // Standard error is a terminal (a pseudo-terminal the test reads), of
    // this many columns when not 0.
    bool stderrTerminal = false;
    unsigned short terminalColumns = 0;
    // Set in the environment (NAME=value), on top of the test's own.
    std::vector<std::string> environment;
    // The run's address space is limited to this many bytes (0: as the
    // test's).
    std::uint64_t addressSpace = 0;
    // No file the run writes may grow past this many bytes (0: as the
    // test's), and SIGXFSZ does what it does by default.
    std::uint64_t fileSize = 0;
    // Once standard error holds this, the run is sent signalToSend; ended
    // by it, the run is no crash.
    QByteArray signalWhen;
    int signalToSend = SIGINT;
};

// Runs the binary with words given as bytes, exactly as they are, to its
// end; a run that crashes or hangs fails the test.
inline RunResult runFindEdgesBytes(const std::vector<std::string>& words,
                                   const RunSetup& setup = {}) {
    RunResult run;
    // Every descriptor closes on exec, so that the program holds no copy of
    // a pipe's other end (its standard input would never end).
    int in[2], out[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipes";
        return run;
    }
    int errRead = -1, errWrite = -1;
    if (setup.stderrTerminal) {
        errRead = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (errRead < 0 || ::grantpt(errRead) != 0 || ::unlockpt(errRead) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return run;
        }
        errWrite = ::open(::ptsname(errRead), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (setup.terminalColumns > 0) {
            winsize size{};
            size.ws_row = 24;
            size.ws_col = setup.terminalColumns;
            ::ioctl(errRead, TIOCSWINSZ, &size);
        }
    } else {
        if (::pipe2(err, O_CLOEXEC) != 0) {
            ADD_FAILURE() << "no pipes";
            return run;
        }
        errRead = err[0];
        errWrite = err[1];
    }
    std::vector<std::string> argv{FINDEDGES_BINARY};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<char*> args;
    for (std::string& word : argv)
        args.push_back(word.data());
    args.push_back(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(in[0], 0);
        if (setup.stdoutFile.empty()) {
            ::dup2(out[1], 1);
        } else {
            const int file = ::open(setup.stdoutFile.c_str(), O_WRONLY);
            ::dup2(file, 1);
        }
        ::dup2(errWrite, 2);
        for (const std::string& variable : setup.environment)
            ::putenv(const_cast<char*>(variable.c_str()));
        if (setup.addressSpace > 0) {
            const rlimit limit{setup.addressSpace, setup.addressSpace};
            ::setrlimit(RLIMIT_AS, &limit);
        }
        if (setup.fileSize > 0) {
            const rlimit limit{setup.fileSize, setup.fileSize};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            ::signal(SIGXFSZ, SIG_DFL);
        }
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(errWrite);
    // Feed standard input and gather both outputs at once, so that no pipe
    // fills up and stalls the program.
    std::size_t fed = 0;
    if (setup.input.isEmpty()) ::close(in[1]);
    ::signal(SIGPIPE, SIG_IGN);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    bool outOpen = true, errOpen = true, inOpen = !setup.input.isEmpty();
    bool signalled = false;
    while (outOpen || errOpen) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ADD_FAILURE() << "findedges did not finish";
            break;
        }
        pollfd fds[3] = {{out[0], POLLIN, 0}, {errRead, POLLIN, 0}, {in[1], POLLOUT, 0}};
        if (::poll(fds, inOpen ? 3 : 2, 1000) < 0 && errno != EINTR) break;
        char buffer[65536];
        if (outOpen && fds[0].revents) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n > 0)
                run.out.append(buffer, n);
            else
                outOpen = false;
        }
        if (errOpen && fds[1].revents) {
            const ssize_t n = ::read(errRead, buffer, sizeof buffer);
            if (n > 0)
                run.err.append(buffer, n);
            else
                errOpen = false; // a terminal whose other side is closed reads EIO
            if (!signalled && !setup.signalWhen.isEmpty() && run.err.contains(setup.signalWhen)) {
                ::kill(pid, setup.signalToSend);
                signalled = true;
            }
        }
        if (inOpen && fds[2].revents) {
            const ssize_t n = ::write(in[1], setup.input.constData() + fed,
                                      std::size_t(setup.input.size()) - fed);
            if (n > 0) fed += std::size_t(n);
            if (n <= 0 || fed == std::size_t(setup.input.size())) {
                ::close(in[1]);
                inOpen = false;
            }
        }
    }
    if (inOpen) ::close(in[1]);
    ::close(out[0]);
    ::close(errRead);
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    run.peakKiB = usage.ru_maxrss;
    if (signalled && WIFSIGNALED(status) && WTERMSIG(status) == setup.signalToSend) {
        run.signal = WTERMSIG(status);
        return run;
    }
    if (!WIFEXITED(status)) {
        ADD_FAILURE() << "findedges crashed";
        return run;
    }
    run.exitCode = WEXITSTATUS(status);
    return run;
}

// The same with words given as text (paths as the system's bytes for them).
inline RunResult runFindEdges(const QStringList& args, const RunSetup& setup = {}) {
    std::vector<std::string> words;
    for (const QString& arg : args)
        words.push_back(QFile::encodeName(arg).toStdString());
    return runFindEdgesBytes(words, setup);
}

// The lines of stderr, without their line feeds.
inline QStringList linesOf(const QByteArray& text) {
    QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
    return lines;
}

// A JPEG file of the picture as findedges' writer makes it with these
// options: full colour resolution from quality 90 up unless told.
inline QByteArray jpegWith(const Picture& picture,
                           const JpegOptions& options = {DefaultJpegQuality,
                                                         ChromaSubsampling::Auto}) {
    MemorySink sink;
    JpegWriter writer(sink, options);
    Rgb24Rows rows(writer);
    sendRows(picture, rows);
    return sink.bytes();
}

inline Picture edgesOf(const Picture& source, int depth) {
    Picture result;
    findEdges(source, result, depth);
    return result;
}

// Every message of the program starts so.
inline QString message(const QString& text) {
    return QStringLiteral("findedges: ") + text;
}

// A small scene with soft gradients, hard edges and noise, so that every
// depth gives another result.
inline Picture scene(int width = 41, int height = 29) {
    return test_pictures::photoLike(width, height);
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
