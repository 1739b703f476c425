#include "BatchConsole.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr int BarWidth = 30;
// Below this the bar is left out and only the counts are shown.
constexpr int ShortestBar = 5;

// The terminal's width in columns; 0 when it does not say.
int columnsOf(std::FILE* stream) {
    winsize size{};
    if (::ioctl(::fileno(stream), TIOCGWINSZ, &size) != 0) return 0;
    return size.ws_col;
}

} // namespace

BatchConsole::Bar BatchConsole::barFor(std::FILE* stream) {
    if (::isatty(::fileno(stream)) != 1) return Bar::None;
    const char* term = std::getenv("TERM");
    if (!term || !*term || std::strcmp(term, "dumb") == 0) return Bar::Plain;
    return Bar::Terminal;
}

BatchConsole::BatchConsole(std::FILE* stream, int total, Bar bar)
    : stream_(stream), total_(total), bar_(bar), start_(std::chrono::steady_clock::now()) {
    const std::lock_guard lock(mutex_);
    drawBar();
}

double BatchConsole::elapsedSeconds() const {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

void BatchConsole::line(const std::string& text) {
    const std::lock_guard lock(mutex_);
    clearBar();
    std::fwrite(text.data(), 1, text.size(), stream_);
    std::fputc('\n', stream_);
    drawBar();
}

void BatchConsole::finishedOne(bool written) {
    const std::lock_guard lock(mutex_);
    ++done_;
    if (written) ++written_;
    drawBar();
}

void BatchConsole::close() {
    const std::lock_guard lock(mutex_);
    clearBar();
}

void BatchConsole::clearBar() {
    if (!barShown_) return;
    if (bar_ == Bar::Terminal) {
        // Back to the start of the line and erase it.
        std::fputs("\r\x1b[K", stream_);
    } else {
        std::fprintf(stream_, "\r%*s\r", int(barLength_), "");
    }
    barShown_ = false;
}

void BatchConsole::drawBar() {
    if (bar_ == Bar::None) return;
    const double seconds = elapsedSeconds();
    const double rate = seconds > 0 ? written_ / seconds : 0.0;
    char counts[120];
    std::snprintf(counts, sizeof counts, "%d/%d files, %.1f pictures/s", done_, total_, rate);
    // The whole line stays short of the terminal's last column, so that it
    // never wraps: a wrapped line is more than the carriage return can take
    // back.
    const int columns = columnsOf(stream_);
    const int room = columns > 0 ? columns - 1 : 1 << 20;
    const int barWidth = std::min(BarWidth, room - 3 - int(std::strlen(counts)));
    std::string line;
    if (barWidth >= ShortestBar) {
        const int filled = total_ > 0 ? done_ * barWidth / total_ : barWidth;
        line = "[" + std::string(std::size_t(filled), '#') +
               std::string(std::size_t(barWidth - filled), '-') + "] ";
    }
    line += counts;
    if (int(line.size()) > room) line.resize(std::size_t(std::max(room, 0)));
    const char* text = line.c_str();
    const int length = int(line.size());
    if (bar_ == Bar::Terminal) {
        std::fprintf(stream_, "\r\x1b[K%s", text);
    } else {
        // Blanks over whatever was longer before.
        const int pad = std::max(0, int(barLength_) - length);
        std::fprintf(stream_, "\r%s%*s", text, pad, "");
    }
    barLength_ = std::size_t(std::max(length, 0));
    std::fflush(stream_);
    barShown_ = true;
}
