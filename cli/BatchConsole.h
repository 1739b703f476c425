// Standard error during a batch: message lines from many workers, each
// printed whole, and below them a progress bar (files done, pictures per
// second) when standard error is a terminal. Safe to call from any thread.
// A SIGINT or SIGTERM that ends the batch takes the bar away and says how
// far the batch got.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>

class BatchConsole {
public:
    // How the bar is drawn, if at all.
    enum class Bar {
        None,
        // Redrawn in place: carriage return, the bar, and the terminal's
        // erase-line sequence.
        Terminal,
        // For a terminal that takes no escape sequences (TERM=dumb):
        // carriage return and the bar padded with blanks.
        Plain,
    };
    // The bar standard error can show: none where it is not a terminal.
    static Bar barFor(std::FILE* stream);

    BatchConsole(std::FILE* stream, int total, Bar bar);

    // Prints one line above the bar.
    void line(const std::string& text);
    // One more input finished; written tells whether its output was.
    void finishedOne(bool written);
    // Takes the bar away; the summary goes where it stood. A signal no
    // longer finds this console.
    void close();

    // From now until close(), SIGINT and SIGTERM, before they end the
    // program as they would have, take the bar away and, when summary is
    // set, print "findedges: stopped: N of M pictures written, K failed,
    // L not done". For one console at a time.
    void sayOnSignals(bool summary);

    double elapsedSeconds() const;

private:
    void drawBar();
    void clearBar();
    friend void sayStopped(BatchConsole& console);

    std::FILE* stream_;
    const int total_;
    const Bar bar_;
    // Read by a signal's handler too, which takes no lock.
    std::atomic<int> done_{0};
    std::atomic<int> written_{0};
    std::atomic<std::size_t> barLength_{0};
    std::atomic<bool> barShown_{false};
    bool summaryOnSignal_ = false;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
};
