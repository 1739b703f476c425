#include "SignalGuards.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace {

// The handler may run on any thread at any moment, so the table lives in
// static storage and each entry changes hands through an atomic state; the
// handler only calls unlinkat(), sigaction(), sigpending(), raise() and
// nanosleep(), which are safe there.

enum EntryState : int {
    Free,
    Filling,  // being written by the thread that took it
    Armed,    // a name the handler removes
    Removing, // the handler is removing it
    Removed,  // the handler removed it; the owner frees the entry
};

struct PendingName {
    std::atomic<int> state{Free};
    int folder = -1;
    char name[NAME_MAX + 1] = {};
};

static_assert(std::atomic<int>::is_always_lock_free, "the signal handler needs lock-free atomics");

// A save holds at most two names at a time (its temporary and a backup);
// saves beyond what the table holds run unguarded.
constexpr int pendingCapacity = 512;
PendingName pendingNames[pendingCapacity];

constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
constexpr int cleanedSignalCount = int(sizeof cleanedSignals / sizeof cleanedSignals[0]);
// What each signal did before the handler came: written once, before the
// handler is installed.
struct sigaction previousActions[cleanedSignalCount];

// Held moments under way, and handlers at work: a handler waits for the
// moments to end, and a moment does not begin while a handler may be ending
// the program without having seen it.
std::atomic<int> heldMoments{0};
std::atomic<int> handlersAtWork{0};
// Handlers that have removed the names and are ending the program.
std::atomic<int> endingHandlers{0};
// This thread's own, one inside another.
thread_local int heldHere = 0;

void removeArmedNames() {
    for (PendingName& entry : pendingNames) {
        int armed = Armed;
        if (entry.state.compare_exchange_strong(armed, Removing)) {
            ::unlinkat(entry.folder, entry.name, 0);
            entry.state.store(Removed);
        }
    }
}

// The names gone, what the signal would have done. True when the program
// lives on (a handler of its own returned).
bool takeCourse(int signal, siginfo_t* info, void* context) {
    removeArmedNames();
    int which = 0;
    while (which < cleanedSignalCount && cleanedSignals[which] != signal)
        ++which;
    if (which == cleanedSignalCount) return true;
    if (!passSignalOn(previousActions[which], signal, info, context)) return false;
    // A handler before that ends the program the same way (its own
    // default action, waiting until this returns) does not keep it alive.
    struct sigaction now {};
    sigset_t pending;
    return ::sigaction(signal, nullptr, &now) != 0 || ::sigpending(&pending) != 0 ||
           (now.sa_flags & SA_SIGINFO) || now.sa_handler != SIG_DFL ||
           !sigismember(&pending, signal);
}

extern "C" void onCleanedSignal(int signal, siginfo_t* info, void* context) {
    const int savedErrno = errno;
    handlersAtWork.fetch_add(1);
    // A moment under way on another thread is finished first; this one's
    // are held off it.
    while (heldMoments.load() > 0) {
        timespec pause{0, 100 * 1000};
        ::nanosleep(&pause, nullptr);
    }
    endingHandlers.fetch_add(1);
    // A program that lives on goes on saving; one that ends does so as
    // soon as this returns.
    if (takeCourse(signal, info, context)) endingHandlers.fetch_sub(1);
    handlersAtWork.fetch_sub(1);
    errno = savedErrno;
}

void installSignalHandlers() {
    static std::once_flag once;
    std::call_once(once, [] {
        sigset_t all;
        sigemptyset(&all);
        for (const int signal : cleanedSignals)
            sigaddset(&all, signal);
        for (int i = 0; i < cleanedSignalCount; ++i) {
            struct sigaction before {};
            if (::sigaction(cleanedSignals[i], nullptr, &before) != 0) continue;
            if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
            previousActions[i] = before;
            struct sigaction action {};
            action.sa_sigaction = onCleanedSignal;
            action.sa_mask = all;
            action.sa_flags = SA_SIGINFO | SA_RESTART | (before.sa_flags & SA_ONSTACK);
            ::sigaction(cleanedSignals[i], &action, nullptr);
        }
    });
}

sigset_t cleanedSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : cleanedSignals)
        sigaddset(&set, signal);
    return set;
}

} // namespace

bool passSignalOn(const struct sigaction& before, int signal, siginfo_t* info, void* context) {
    if (before.sa_flags & SA_SIGINFO) {
        before.sa_sigaction(signal, info, context);
        return true;
    }
    if (before.sa_handler != SIG_DFL && before.sa_handler != SIG_IGN) {
        before.sa_handler(signal);
        return true;
    }
    {
        // It is blocked while the handler runs and ends the program as
        // soon as the handler returns.
        struct sigaction plain {};
        plain.sa_handler = SIG_DFL;
        sigemptyset(&plain.sa_mask);
        ::sigaction(signal, &plain, nullptr);
        ::raise(signal);
    }
    return false;
}

NameRemovedOnSignal::NameRemovedOnSignal(int folder, const std::string& name) {
    if (name.size() > NAME_MAX) return;
    installSignalHandlers();
    for (int i = 0; i < pendingCapacity; ++i) {
        PendingName& entry = pendingNames[i];
        int free = Free;
        if (!entry.state.compare_exchange_strong(free, Filling)) continue;
        entry.folder = folder;
        std::memcpy(entry.name, name.c_str(), name.size() + 1);
        entry.state.store(Armed);
        entry_ = i;
        return;
    }
}

NameRemovedOnSignal& NameRemovedOnSignal::operator=(NameRemovedOnSignal&& other) noexcept {
    if (this != &other) {
        disarm();
        entry_ = other.entry_;
        other.entry_ = -1;
    }
    return *this;
}

bool NameRemovedOnSignal::disarm() {
    if (entry_ < 0) return true;
    PendingName& entry = pendingNames[entry_];
    entry_ = -1;
    for (;;) {
        int state = entry.state.load();
        // A handler on another thread is removing it: the program is about
        // to end or the handler about to finish.
        if (state == Removing) continue;
        if (entry.state.compare_exchange_weak(state, Free)) return state == Armed;
    }
}

bool NameRemovedOnSignal::removedBySignal() const {
    if (entry_ < 0) return false;
    const int state = pendingNames[entry_].state.load();
    return state == Removing || state == Removed;
}

void waitWhileSignalEnds() {
    while (endingHandlers.load() > 0) {
        timespec pause{0, 1000 * 1000};
        ::nanosleep(&pause, nullptr);
    }
}

SignalsHeld::SignalsHeld() {
    installSignalHandlers();
    const sigset_t cleaned = cleanedSignalSet();
    // Not to this thread, then: another one's handler waits for the moment.
    ::pthread_sigmask(SIG_BLOCK, &cleaned, &before_);
    if (heldHere++ > 0) {
        heldMoments.fetch_add(1);
        return;
    }
    for (;;) {
        heldMoments.fetch_add(1);
        if (handlersAtWork.load() == 0) return;
        // A handler elsewhere was at work already and may be ending the
        // program without having seen this moment: let it finish first.
        heldMoments.fetch_sub(1);
        while (handlersAtWork.load() != 0)
            ::sched_yield();
    }
}

SignalsHeld::~SignalsHeld() {
    heldMoments.fetch_sub(1);
    --heldHere;
    ::pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}
