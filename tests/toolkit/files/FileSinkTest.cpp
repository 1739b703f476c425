// Bytes into an open file: a write the system cuts short is a Stream write
// error, after the bytes that fit.
#include "FileSink.h"

#include "TestSupport.h"
#include "Thrown.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace {

TEST(FileSink, AShortWriteIsAStreamWriteErrorAfterWhatFit) {
    // The system lets the file grow to 100 bytes only: a write across that
    // mark is cut short there, the next one refused.
    const ScratchFile file;
    ASSERT_GE(file.handle(), 0);
    rlimit before{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    const auto oldSignal = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = before;
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const QByteArray a(40, 'a'), b(40, 'b'), c(40, 'c');
    const QByteArray bytes = a + b + c;
    FileSink sink(file.handle());
    const QString message =
        thrownMessage([&] { sink.writeAt(0, bytes.constData(), std::size_t(bytes.size())); });
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldSignal);
    EXPECT_EQ(message, "Stream write error");
    EXPECT_EQ(file.bytes(), a + b + QByteArray(20, 'c'));
}

} // namespace
