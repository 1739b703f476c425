// The table of names removed when SIGINT, SIGTERM or SIGHUP ends the
// program, and the moments those signals wait out. Each case runs in a
// child process, which the signal ends.
#include "SignalGuards.h"

#include "CaseNames.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

bool ignored(int signal) {
    struct sigaction current {};
    ::sigaction(signal, nullptr, &current);
    return !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_IGN;
}

// Runs body in a child process; its wait status.
int inChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child == 0) ::_exit(body());
    int status = 0;
    ::waitpid(child, &status, 0);
    return status;
}

class RemovedOnSignal : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        if (ignored(GetParam())) GTEST_SKIP() << "the tests run with the signal ignored";
        folder = ::open(QFile::encodeName(dir.path()).constData(), O_PATH | O_DIRECTORY);
        ASSERT_GE(folder, 0);
        for (const char* name : {"armed", "disarmed"})
            ASSERT_TRUE(writeAllBytes(dir.filePath(name), name));
    }
    void TearDown() override {
        if (folder >= 0) ::close(folder);
    }
    QStringList names() const {
        return QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir dir;
    int folder = -1;
};

TEST_P(RemovedOnSignal, ArmedNamesGoAndTheSignalTakesItsCourse) {
    const int signal = GetParam();
    const int status = inChild([&] {
        NameRemovedOnSignal armed(folder, "armed");
        NameRemovedOnSignal disarmed(folder, "disarmed");
        disarmed.disarm();
        ::raise(signal);
        return 0;
    });
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(names(), QStringList{"disarmed"});
}

// A handler of the program's own runs once the names are gone; one that
// keeps the program alive lets the owner of a name know it is gone.
TEST_P(RemovedOnSignal, TheProgramsOwnHandlerRunsAfter) {
    const int signal = GetParam();
    const int status = inChild([&] {
        static int folderSeen = -1;
        folderSeen = folder;
        struct sigaction own {};
        own.sa_handler = [](int) {
            // The name is gone by now.
            if (::faccessat(folderSeen, "armed", F_OK, 0) == 0) ::_exit(3);
        };
        sigemptyset(&own.sa_mask);
        ::sigaction(signal, &own, nullptr);
        NameRemovedOnSignal armed(folder, "armed");
        ::raise(signal);
        return armed.disarm() ? 2 : 0;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names(), QStringList{"disarmed"});
}

TEST_P(RemovedOnSignal, AnIgnoredSignalStaysIgnored) {
    const int signal = GetParam();
    const int status = inChild([&] {
        ::signal(signal, SIG_IGN);
        NameRemovedOnSignal armed(folder, "armed");
        ::raise(signal);
        return armed.disarm() ? 0 : 2;
    });
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(names(), (QStringList{"armed", "disarmed"}));
}

// A signal sent to the process while one thread holds the signals reaches
// the other thread's handler, which waits, and ends the program only once
// the moment is over: what the moment did is done.
TEST_P(RemovedOnSignal, AHeldMomentIsFinishedFirst) {
    const int signal = GetParam();
    int ready[2], go[2], said[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(go), 0);
    ASSERT_EQ(::pipe(said), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // A thread that takes the signal, as Qt's or a batch's threads do.
        std::thread([] {
            for (;;)
                ::pause();
        }).detach();
        NameRemovedOnSignal armed(folder, "armed");
        {
            const SignalsHeld held;
            char byte = 'r';
            if (::write(ready[1], &byte, 1) != 1) ::_exit(3);
            while (::read(go[0], &byte, 1) < 0 && errno == EINTR) {
            }
            byte = 'i'; // inside the moment, after the signal was sent
            if (::write(said[1], &byte, 1) != 1) ::_exit(3);
        }
        // Where the signal were lost, the child would end here.
        pollfd never{go[0], POLLIN, 0};
        ::poll(&never, 1, 30 * 1000);
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(go[0]);
    ::close(said[1]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ::kill(child, signal);
    byte = 'g';
    ASSERT_EQ(::write(go[1], &byte, 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    QByteArray heard;
    while (::read(said[0], &byte, 1) == 1)
        heard.append(byte);
    for (const int end : {ready[0], go[1], said[0]})
        ::close(end);
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), signal);
    EXPECT_EQ(heard, "i");
    EXPECT_EQ(names(), QStringList{"disarmed"});
}

INSTANTIATE_TEST_SUITE_P(Signals, RemovedOnSignal, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         signalCaseName);

} // namespace
