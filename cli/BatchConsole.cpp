/*
 * Keeps message lines and a progress bar apart on one stream, and lets a stop signal report how
 * far the work got. The public calls that write take mutex_, then erase or redraw the bar through
 * stdio. The signal path cannot wait for that lock, so it reads the atomic counters and writes
 * straight to the descriptor. The two meet in one global pointer: sayOnSignals() sets it, and
 * either the handler or close() clears it, so close() has to run before a registered console is
 * destroyed.
 */
#include "BatchConsole.h"

#include "SignalGuards.h"

#include <algorithm>
#include <csignal>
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

// The console a signal finds, and what the signals did before.
std::atomic<BatchConsole*> signalled{nullptr};
constexpr int StopSignals[] = {SIGINT, SIGTERM};
// Entry i belongs to StopSignals[i]; the handler picks its entry by the same order.
struct sigaction previousActions[2];
// An atomic built on a hidden lock could hang the handler if the interrupted thread held that
// lock.
static_assert(std::atomic<BatchConsole*>::is_always_lock_free);
static_assert(std::atomic<std::size_t>::is_always_lock_free);

// Appends the digits of a number to text at length; what a signal's
// handler may do.
void appendNumber(char* text, std::size_t& length, int number) {
    char digits[12];
    int count = 0;
    // Other threads go on counting while the handler reads, so a difference of two counters can
    // come out below zero; it is shown as 0.
    unsigned value = number < 0 ? 0u : unsigned(number);
    // Runs at least once, so that 0 gives a digit. Digits come out lowest first: 205 is stored as
    // 5, 0, 2 and copied from the back.
    do {
        digits[count++] = char('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0)
        text[length++] = digits[--count];
}

// As much of it as the stream takes; what a signal's handler may do.
void writeAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0) return;
        data += n;
        size -= std::size_t(n);
    }
}

// Neither checks for room nor adds a closing NUL: the caller sizes the buffer and keeps the
// length.
void appendText(char* text, std::size_t& length, const char* more) {
    while (*more)
        text[length++] = *more++;
}

extern "C" void onStopSignal(int signal, siginfo_t* info, void* context);

} // namespace

// Only write() and plain memory: it runs inside a signal's handler.
void sayStopped(BatchConsole& console) {
    const int fd = ::fileno(console.stream_);
    if (console.barShown_.load()) {
        if (console.bar_ == BatchConsole::Bar::Terminal) {
            writeAll(fd, "\r\x1b[K", 4);
        } else {
            char blanks[256];
            std::size_t left = console.barLength_.load();
            writeAll(fd, "\r", 1);
            std::memset(blanks, ' ', sizeof blanks);
            // The bar may be longer than the buffer: 300 columns go out as 256 blanks and then 44.
            while (left > 0) {
                const std::size_t n = std::min(left, sizeof blanks);
                writeAll(fd, blanks, n);
                left -= n;
            }
            writeAll(fd, "\r", 1);
        }
    }
    if (!console.summaryOnSignal_) return;
    const int done = console.done_.load();
    const int written = console.written_.load();
    // The fixed words take 62 bytes and four numbers at most 10 digits each, 102 in all.
    char text[160];
    std::size_t length = 0;
    appendText(text, length, "findedges: stopped: ");
    appendNumber(text, length, written);
    appendText(text, length, " of ");
    appendNumber(text, length, console.total_);
    appendText(text, length, " pictures written, ");
    appendNumber(text, length, done - written);
    appendText(text, length, " failed, ");
    appendNumber(text, length, console.total_ - done);
    appendText(text, length, " not done\n");
    writeAll(fd, text, length);
}

namespace {

extern "C" void onStopSignal(int signal, siginfo_t* info, void* context) {
    // Taking the pointer out in one step means that a second signal, even on another thread, finds
    // none and reports nothing.
    if (BatchConsole* console = signalled.exchange(nullptr)) sayStopped(*console);
    passSignalOn(previousActions[signal == StopSignals[0] ? 0 : 1], signal, info, context);
}

} // namespace

void BatchConsole::sayOnSignals(bool summary) {
    summaryOnSignal_ = summary;
    // Handlers go in once per process. A second round would save onStopSignal itself as the
    // previous action, and passing a signal on would lead back here.
    static bool installed = false;
    if (!installed) {
        installed = true;
        for (int i = 0; i < 2; ++i) {
            struct sigaction before {};
            ::sigaction(StopSignals[i], nullptr, &before);
            // Ignored (as under nohup): left so.
            if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler == SIG_IGN) continue;
            // Saved before the new action is set, since a signal may arrive right after that.
            previousActions[i] = before;
            struct sigaction action {};
            action.sa_sigaction = onStopSignal;
            // Both signals are held back on this thread while either is handled, so one report is
            // not interrupted by the other.
            sigemptyset(&action.sa_mask);
            for (const int other : StopSignals)
                sigaddset(&action.sa_mask, other);
            action.sa_flags = SA_SIGINFO | SA_RESTART;
            ::sigaction(StopSignals[i], &action, nullptr);
        }
    }
    // Last, so that a handler that finds the console also finds summaryOnSignal_ set.
    signalled.store(this);
}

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
    BatchConsole* self = this;
    // Clears the pointer only if it still names this console; one registered by another stays.
    signalled.compare_exchange_strong(self, nullptr);
    const std::lock_guard lock(mutex_);
    clearBar();
}

// The caller holds mutex_, as for drawBar(). barLength_ keeps its value, so the next plain bar may
// pad over columns that are already blank.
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
    std::snprintf(counts, sizeof counts, "%d/%d files, %.1f pictures/s", done_.load(), total_,
                  rate);
    // The whole line stays short of the terminal's last column, so that it
    // never wraps: a wrapped line is more than the carriage return can take
    // back.
    const int columns = columnsOf(stream_);
    // With the width unknown, the room is made so large that nothing is cut.
    const int room = columns > 0 ? columns - 1 : 1 << 20;
    // The 3 are the two brackets and the blank after them. For "3/10 files, 2.0 pictures/s" (26
    // characters) in 40 columns, room is 39 and the bar gets 10, of which 3 are filled; in 33
    // columns it would get 3, so it is left out.
    const int barWidth = std::min(BarWidth, room - 3 - int(std::strlen(counts)));
    std::string line;
    if (barWidth >= ShortestBar) {
        // An empty batch counts as full, which also avoids dividing by zero.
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
        // An old line of 40 characters under a new one of 35 gets 5 blanks.
        std::fprintf(stream_, "\r%s%*s", text, pad, "");
    }
    // Stored before barShown_ is set, because a handler that sees the bar shown goes by this
    // length to blank it.
    barLength_ = std::size_t(std::max(length, 0));
    std::fflush(stream_);
    barShown_ = true;
}
