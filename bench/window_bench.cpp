// The window program's operations as a user runs them, timed on a real
// screen: a private Xvfb with openbox, the program started on it, and XTest
// pressing its buttons and typing into its dialogs while the screen is read
// back until it shows what the operation must paint.
//
//   window_bench [MEGAPIXELS]...     (default: 24 100)
//
// For each size a photo-like 24-bit bitmap is written to a temporary folder,
// and then, in the program:
//   open        OPEN NEW PICTURE, from the Return that confirms the dialog to
//               SOURCE showing the picture's top-left corner, beside the
//               reader's own time for the file (readPictureFile, here);
//   edges D     FIND EDGES >>> at depths 49, 0 and 255 (set with the
//               slider's keys), from the button's press to RESULT showing the
//               result's top-left corner, beside the pass's own time into a
//               picture whose memory is there (here, on one thread and on as
//               many as the program runs);
//   wheel       one notch of the mouse wheel over RESULT, to the first
//               change on the screen;
//   save bmp / save jpeg   from the Return in the save dialog to the file
//               standing complete under its name.
// After each step the program's peak memory (VmHWM) is printed beside the
// bytes of the pictures it holds. One run, one machine: compare the ratios.
#include "EdgePass.h"
#include "FindEdges.h"
#include "OpenPicture.h"
#include "Picture.h"
#include "PictureRows.h"
#include "Processors.h"
#include "SavePicture.h"
#include "TestPictures.h"
#include "XServerSession.h"

#include <QString>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* MainCaption = "VELMORA FIND EDGES V1";
// Centres of the main window's controls in its client area.
constexpr QPoint OpenButton{76, 24};
constexpr QPoint FindEdgesButton{216, 64};
constexpr QPoint SaveJpegButton{528, 32};
constexpr QPoint SaveBmpButton{704, 32};
// The part of a picture's top-left corner compared with the screen: SOURCE
// lies over RESULT's first few columns.
constexpr QPoint ProbeAt{16, 8};
constexpr QSize Probe{240, 160};

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The least of a few rounds of work, in milliseconds.
double bestOf(int rounds, const std::function<void()>& work) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, msSince(start));
    }
    return best;
}

double peakMebibytes(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return -1;
}

double mebibytes(std::uint64_t bytes) {
    return double(bytes) / double(1 << 20);
}

struct Size {
    int width;
    int height;
};

// About that many megapixels at 3:2.
Size sizeOf(double megapixels) {
    const int height = int(std::lround(std::sqrt(megapixels * 1e6 / 1.5) / 16) * 16);
    return {height * 3 / 2, height};
}

class ProgramBench {
public:
    explicit ProgramBench(const char* program) : program_(server_.launch({program})) {
        const bool up = waitUntil(
            [&] {
                main_ = shown(MainCaption);
                source_ = shown("SOURCE");
                result_ = shown("RESULT");
                splash_ = shown("");
                return main_ && source_ && result_ && splash_;
            },
            30s);
        if (!up) throw std::runtime_error("the program's windows did not appear");
        // The splash covers the main window's buttons for its five seconds.
        if (!waitUntil([&] { return !server_.viewable(splash_); }, 30s))
            throw std::runtime_error("the splash did not go");
    }

    pid_t pid() const { return program_.pid(); }

    // From the dialog's Return to SOURCE showing the picture.
    double open(const std::string& path, const Picture& picture) {
        dialogFor(OpenButton);
        server_.pressChord({"Control_L", "a"});
        typeInDialog(path);
        return timeToPicture(source_, picture, [&] { server_.pressKey("Return"); });
    }

    // From the button's press to RESULT showing the result.
    double findEdges(const Picture& result) {
        const QPoint at = inMain(FindEdgesButton);
        server_.movePointer(at);
        return timeToPicture(result_, result, [&] {
            server_.pressButton(1);
            server_.releaseButton(1);
        });
    }

    // Moves the depth slider: it follows FIND EDGES >>>, which has the keys
    // after its click, in the keys' order.
    void slideTo(int depth) {
        server_.pressKey("Tab");
        server_.pressKey(depth == 255 ? "End" : "Home");
        for (int i = 0; i < depth && depth < 255; ++i)
            server_.pressKey("Right");
        depth_ = depth;
    }
    int depth() const { return depth_; }

    // One notch down over RESULT, to the first change of its corner; then
    // back up, to the result again.
    double wheelNotch(const Picture& result) {
        const QRect area = probeOf(result_);
        server_.movePointer(area.center());
        const Screenshot before = server_.grab(area);
        const Clock::time_point start = Clock::now();
        server_.pressButton(5);
        server_.releaseButton(5);
        if (!waitUntilPainted([&] { return !sameAs(server_.grab(area), before); }))
            throw std::runtime_error("the wheel did not scroll RESULT");
        const double ms = msSince(start);
        timeToPicture(result_, result, [&] {
            server_.pressButton(4);
            server_.releaseButton(4);
        });
        return ms;
    }

    // From the dialog's Return to the file standing under its name.
    double save(QPoint button, const std::string& path) {
        std::filesystem::remove(path);
        dialogFor(button);
        // The dialog keeps the last name it was given.
        server_.pressChord({"Control_L", "a"});
        typeInDialog(path);
        const Clock::time_point start = Clock::now();
        server_.pressKey("Return");
        if (!waitUntilPainted([&] { return std::filesystem::exists(path) && activeIsOwn(); }))
            throw std::runtime_error("the save did not write " + path);
        return msSince(start);
    }

private:
    XWindow shown(const std::string& name) const {
        for (const XServerSession::Client& c : server_.clientsOf(program_.pid()))
            if (c.name == name && server_.viewable(c.id)) return c.id;
        return 0;
    }

    QPoint inMain(QPoint p) const { return server_.clientRect(main_).topLeft() + p; }

    bool activeIsOwn() const {
        const XWindow active = server_.activeWindow();
        return active == main_ || active == source_ || active == result_;
    }

    // Clicks a button of the main window and waits for its file dialog to
    // take the keys.
    void dialogFor(QPoint button) {
        server_.click(inMain(button));
        if (!waitUntil([&] { return server_.activeWindow() != 0 && !activeIsOwn(); }, 30s))
            throw std::runtime_error("no dialog took the keys");
    }

    // Types into the dialog that has the keys, and waits for the program to
    // have taken every key in: the Return that follows is then timed from
    // the program's taking it, as when a person types.
    void typeInDialog(const std::string& text) {
        server_.typeText(text);
        if (!server_.waitUntilHandled(server_.activeWindow(), 30s))
            throw std::runtime_error("the program did not take the typed keys");
    }

    QRect probeOf(XWindow window) const {
        const QRect client = server_.clientRect(window);
        return QRect(client.topLeft() + ProbeAt, Probe.boundedTo(client.size() - QSize(40, 40)));
    }

    static bool sameAs(const Screenshot& a, const Screenshot& b) {
        for (int y = a.area().top(); y < a.area().top() + a.area().height(); ++y)
            for (int x = a.area().left(); x < a.area().left() + a.area().width(); ++x)
                if (a.rgb({x, y}) != b.rgb({x, y})) return false;
        return true;
    }

    // The window's client area shows the picture's top-left corner.
    static bool shows(const Screenshot& shot, const Picture& picture) {
        const QPoint origin = shot.area().topLeft() - ProbeAt;
        for (int y = 0; y < shot.area().height(); ++y)
            for (int x = 0; x < shot.area().width(); ++x) {
                const QPoint at = ProbeAt + QPoint(x, y);
                const ColorValue c = picture.pixel(at.x(), at.y());
                const unsigned rgb =
                    unsigned(redOf(c)) << 16 | unsigned(greenOf(c)) << 8 | unsigned(blueOf(c));
                if (shot.rgb(origin + at) != rgb) return false;
            }
        return true;
    }

    double timeToPicture(XWindow window, const Picture& picture, const std::function<void()>& act) {
        const QRect area = probeOf(window);
        if (shows(server_.grab(area), picture))
            throw std::runtime_error("the window shows the picture before it should");
        const Clock::time_point start = Clock::now();
        act();
        const bool painted = waitUntilPainted([&] { return shows(server_.grab(area), picture); });
        if (!painted) {
            if (const char* dump = std::getenv("WINDOW_BENCH_SCREEN"))
                server_.grabScreen().toImage().save(QString::fromUtf8(dump));
            throw std::runtime_error("the window did not show the picture");
        }
        return msSince(start);
    }

    // Polls the screen as often as it can be read back without keeping the
    // server from the program's drawing.
    static bool waitUntilPainted(const std::function<bool()>& condition) {
        const Clock::time_point end = Clock::now() + 120s;
        while (Clock::now() < end) {
            if (condition()) return true;
            std::this_thread::sleep_for(500us);
        }
        return false;
    }

    XServerSession server_;
    ChildProcess program_;
    XWindow main_ = 0, source_ = 0, result_ = 0, splash_ = 0;
    // The slider's start.
    int depth_ = 49;
};

// The pass alone, into a picture whose memory is there.
double passTime(const Picture& source, Picture& into, int depth, int threads) {
    return bestOf(3, [&] {
        RowsIntoPicture rows(into);
        edges::EdgePass pass(rows, depth, {threads});
        Rgb24Rows rgb(pass);
        sendRows(source, rgb);
    });
}

void benchSize(ProgramBench& bench, double megapixels, const std::string& folder) {
    const Size size = sizeOf(megapixels);
    const int threads = processorsAvailable();
    const std::uint64_t pictureBytes = Picture::storageBytes(size.width, size.height, 24);
    std::printf("\n%d x %d (%.1f MP), %.0f MiB a picture, %d processors\n", size.width, size.height,
                double(size.width) * size.height / 1e6, mebibytes(pictureBytes), threads);
    const std::string path = folder + "/photo-" + std::to_string(size.width) + ".bmp";
    // Noise of 64 levels where the windows are compared with the pictures,
    // so that each depth, and each size, paints another corner.
    Picture source = test_pictures::makePicture(size.width, size.height, 24, [&](int x, int y) {
        if (x >= 400 || y >= 300) return test_pictures::photoLikeAt(x, y, size.width, size.height);
        const std::uint32_t h = test_pictures::hashAt(x, y, std::uint32_t(size.width));
        return test_pictures::Rgb{100 + int(h % 64), 100 + int(h >> 8) % 64,
                                  100 + int(h >> 16) % 64};
    });
    saveResultAsBmp(source, QString::fromStdString(path));
    source = Picture();
    source = readPictureFile(QString::fromStdString(path), PictureFileKind::Bitmap, {});

    const auto row = [&](const char* step, double ms, const std::string& beside, int pictures) {
        std::printf("  %-12s %9.1f ms  %-44s VmHWM %7.0f MiB (pictures %5.0f MiB)\n", step, ms,
                    beside.c_str(), peakMebibytes(bench.pid()),
                    mebibytes(pictureBytes * std::uint64_t(pictures)));
    };
    char text[128];

    const double reader = bestOf(
        3, [&] { readPictureFile(QString::fromStdString(path), PictureFileKind::Bitmap, {}); });
    const double open = bench.open(path, source);
    std::snprintf(text, sizeof text, "reader %.1f ms, x%.2f", reader, open / reader);
    row("open", open, text, 1);

    Picture expected(size.width, size.height, 24);
    int held = 1;
    // The slider where the last size left it, then the two depths it is
    // not, ending where a depth shows in the corner (255 paints it white).
    const int first = bench.depth();
    for (const int depth : {first, 255, first == 49 ? 0 : 49}) {
        if (depth != bench.depth()) bench.slideTo(depth);
        const double one = passTime(source, expected, depth, 1);
        const double all = passTime(source, expected, depth, threads);
        const double painted = bench.findEdges(expected);
        held = std::min(held + 1, 3);
        std::snprintf(text, sizeof text, "pass %.1f ms (%d threads), x%.2f; 1 thread %.1f ms", all,
                      threads, painted / all, one);
        const std::string step = "edges " + std::to_string(depth);
        row(step.c_str(), painted, text, held);
        if (depth == 0) row("wheel", bench.wheelNotch(expected), "", held);
    }
    row("save bmp", bench.save(SaveBmpButton, folder + "/edges.bmp"), "", held);
    row("save jpeg", bench.save(SaveJpegButton, folder + "/edges.jpg"), "", held);
    std::filesystem::remove(path);
}

} // namespace

int main(int argc, char** argv) {
    std::vector<double> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::atof(argv[i]));
    if (sizes.empty()) sizes = {24, 100};
    // In the working folder: the open dialog lists each folder of the typed
    // path as it is typed, and a big one (a shared /tmp) is still being read
    // into the dialog when the keys are in.
    char name[] = "vfe-window-bench-XXXXXX";
    if (!::mkdtemp(name)) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string folder = std::filesystem::absolute(name).string();
    int status = 0;
    try {
        ProgramBench bench(VFE_PROGRAM);
        for (const double megapixels : sizes)
            benchSize(bench, megapixels, folder);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "window_bench: %s\n", e.what());
        status = 1;
    }
    std::filesystem::remove_all(folder);
    return status;
}
