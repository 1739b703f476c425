// Files a save leaves in a folder only while it runs, removed when SIGINT,
// SIGTERM or SIGHUP ends the program; and the moments those signals wait
// out, while a file is neither its old self nor its new one.
//
// A temporary with a name (where the file system has no files without one)
// would outlive a program stopped by Ctrl-C, a SIGTERM at logout or a SIGHUP
// when its terminal goes. Its name goes into a fixed table while it exists,
// and a handler for those three signals removes every name in the table
// before the signal takes its course. The handlers are installed on first
// use, for the signals the program does not ignore (as under nohup); a
// handler of the program's own runs after the names are removed.
#pragma once

#include <signal.h>
#include <string>

// A name in the table while this lives (or until disarm()). A table full
// (512 names) or a name too long for it leaves the name unguarded.
class NameRemovedOnSignal {
public:
    NameRemovedOnSignal() = default;
    // The name in the open folder folder, which must stay open while the
    // name is armed.
    NameRemovedOnSignal(int folder, const std::string& name);
    ~NameRemovedOnSignal() { disarm(); }
    NameRemovedOnSignal(NameRemovedOnSignal&& other) noexcept : entry_(other.entry_) {
        other.entry_ = -1;
    }
    NameRemovedOnSignal& operator=(NameRemovedOnSignal&& other) noexcept;
    NameRemovedOnSignal(const NameRemovedOnSignal&) = delete;
    NameRemovedOnSignal& operator=(const NameRemovedOnSignal&) = delete;

    bool guarded() const { return entry_ >= 0; }
    // Whether a signal's handler has removed the file meanwhile.
    bool removedBySignal() const;
    // Takes the name out of the table. False when a signal's handler has
    // removed the file meanwhile (the program then goes on only where a
    // handler of its own kept it alive).
    bool disarm();

private:
    int entry_ = -1;
};

// While a signal's handler is ending the program, having removed the
// names: waits for the end, so that a thread that finds its file gone
// reports no failure that is none, and makes no file the handler would
// never see. Returns at once otherwise, and where a handler of the
// program's own keeps it alive.
void waitWhileSignalEnds();

// While one lives, SIGINT, SIGTERM and SIGHUP wait: one that comes
// meanwhile, to any thread, takes its course when the last of them goes.
// For the few moments a file is overwritten, so that a signal finds it
// whole, old or new. Not for long waits: a user's Ctrl-C waits too.
class SignalsHeld {
public:
    SignalsHeld();
    ~SignalsHeld();
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t before_;
};

// Inside a handler installed over what a signal did before (before, from
// sigaction()): does that now. The handler before is called, or, where
// the signal was left to its default, the default action comes once the
// handler returns (the signal being blocked while it runs). True when the
// program lives on past it, a handler before having been called.
bool passSignalOn(const struct sigaction& before, int signal, siginfo_t* info, void* context);
