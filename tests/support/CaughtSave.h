// A save caught on its way: a child process saves bytes to a file and stops
// itself (SIGSTOP) where VFE_TEST_STOP_AT names (TestPoints.h), so that a
// test can kill it there, signal it, or run another save meanwhile.
#pragma once

#include "AtomicFileWrite.h"
#include "ByteSink.h"
#include "Error.h"
#include "Thrown.h"

#include <QByteArray>
#include <cstdlib>
#include <signal.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class CaughtSave {
public:
    // namedFiles: the save takes named files only (VFE_TEST_NO_TMPFILE).
    CaughtSave(const std::string& path, const QByteArray& bytes, const char* point,
               bool namedFiles = false) {
        child_ = ::fork();
        if (child_ == 0) {
            ::setenv("VFE_TEST_STOP_AT", point, 1);
            if (namedFiles) ::setenv("VFE_TEST_NO_TMPFILE", "1", 1);
            const std::optional<Error> error = caughtError([&] {
                writeFileAtomically(path, [&](ByteSink& file) {
                    file.write(bytes.constData(), std::size_t(bytes.size()));
                });
            });
            ::_exit(error ? 1 : 0);
        }
        if (child_ > 0 && ::waitpid(child_, &status_, WUNTRACED) == child_ && WIFSTOPPED(status_))
            stopped_ = true;
        else
            child_ = -1;
    }
    ~CaughtSave() {
        if (child_ > 0) end(SIGKILL);
    }
    CaughtSave(const CaughtSave&) = delete;
    CaughtSave& operator=(const CaughtSave&) = delete;

    // False when the save ended without getting there.
    bool stopped() const { return stopped_; }
    pid_t pid() const { return child_; }

    // Sends signal, lets the save go on and waits for its end; its status
    // (as waitpid gives it).
    int end(int signal) {
        if (child_ <= 0) return status_;
        ::kill(child_, signal);
        ::kill(child_, SIGCONT);
        ::waitpid(child_, &status_, 0);
        child_ = -1;
        return status_;
    }

private:
    pid_t child_ = -1;
    int status_ = 0;
    bool stopped_ = false;
};
