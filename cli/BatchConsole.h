// Standard error during a batch: message lines from many workers, each
// printed whole, and below them a progress bar (files done, pictures per
// second) when standard error is a terminal. Safe to call from any thread.
#pragma once

#include <QString>
#include <chrono>
#include <cstdio>
#include <mutex>

class BatchConsole {
public:
    BatchConsole(std::FILE* stream, int total, bool showProgress);

    // Prints one line above the bar.
    void line(const QString& text);
    // One more input finished, written or not.
    void finishedOne();
    // Takes the bar away; the summary goes where it stood.
    void close();

    double elapsedSeconds() const;
    static bool isTerminal(std::FILE* stream);

private:
    void drawBar();
    void clearBar();

    std::FILE* stream_;
    const int total_;
    const bool showProgress_;
    int done_ = 0;
    bool barShown_ = false;
    const std::chrono::steady_clock::time_point start_;
    std::mutex mutex_;
};
