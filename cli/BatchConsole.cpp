#include "BatchConsole.h"

#include <unistd.h>

namespace {

constexpr int BarWidth = 30;

} // namespace

BatchConsole::BatchConsole(std::FILE* stream, int total, bool showProgress)
    : stream_(stream), total_(total), showProgress_(showProgress),
      start_(std::chrono::steady_clock::now()) {
    const std::lock_guard lock(mutex_);
    drawBar();
}

bool BatchConsole::isTerminal(std::FILE* stream) {
    return ::isatty(::fileno(stream)) == 1;
}

double BatchConsole::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void BatchConsole::line(const QString& text) {
    const QByteArray bytes = text.toLocal8Bit();
    const std::lock_guard lock(mutex_);
    clearBar();
    std::fwrite(bytes.constData(), 1, std::size_t(bytes.size()), stream_);
    std::fputc('\n', stream_);
    drawBar();
}

void BatchConsole::finishedOne() {
    const std::lock_guard lock(mutex_);
    ++done_;
    drawBar();
}

void BatchConsole::close() {
    const std::lock_guard lock(mutex_);
    clearBar();
}

void BatchConsole::clearBar() {
    if (!barShown_) return;
    // Back to the start of the line and erase it.
    std::fputs("\r\x1b[K", stream_);
    barShown_ = false;
}

void BatchConsole::drawBar() {
    if (!showProgress_) return;
    const int filled = total_ > 0 ? done_ * BarWidth / total_ : BarWidth;
    char bar[BarWidth + 1];
    for (int i = 0; i < BarWidth; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[BarWidth] = '\0';
    const double seconds = elapsedSeconds();
    const double rate = seconds > 0 ? done_ / seconds : 0.0;
    std::fprintf(stream_, "\r\x1b[K[%s] %d/%d files, %.1f pictures/s", bar, done_, total_, rate);
    std::fflush(stream_);
    barShown_ = true;
}
