// The edge pass's rows. The columns are cut into strips; each strip has its
// own ring of source rows split into planes (with the columns on either
// side of it), its own state per column and its own heads, so that strips
// decide their part of each row side by side, on threads of their own. The
// pass itself keeps the band of result rows on its way out and what waits
// for the heads, and settles the heads at the end, from the first column to
// the last.
#include "EdgePass.h"

#include "ColumnHeads.h"
#include "EdgeKernels.h"
#include "Error.h"
#include "Memory.h"
#include "WaitingRows.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <new>
#include <pthread.h>
#include <utility>
#include <vector>

namespace edges {

using namespace kernels;

namespace {

constexpr std::uint8_t WhiteByte = 0xFF;

// The most the rows kept for a guess at the heads take before a row waits.
constexpr std::uint64_t GuessingKeepsAtMost = std::uint64_t(16) << 20;

struct FreeAligned {
    void operator()(std::uint8_t* p) const { std::free(p); }
};
using AlignedBytes = std::unique_ptr<std::uint8_t, FreeAligned>;

// size bytes of white on a block boundary.
AlignedBytes whiteBlock(std::size_t size) {
    size = (size + BlockPixels - 1) / BlockPixels * BlockPixels;
    auto* p = static_cast<std::uint8_t*>(std::aligned_alloc(BlockPixels, size));
    if (!p) throw std::bad_alloc();
    std::memset(p, WhiteByte, size);
    return AlignedBytes(p);
}

// The result's rows: the source's size, 3-byte pixels.
RowFormat resultFormat(const RowFormat& source) {
    return RowFormat{source.width, source.height, 24, RowLayout::Rgb24, {}, source.metadata};
}

// Whether a channel of a differs from the same channel of b by more than
// depth.
bool differsBy(PackedColor a, PackedColor b, int depth) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int d = int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF);
        if (d > depth || -d > depth) return true;
    }
    return false;
}

// No head pixel of the column guessed marked yet.
constexpr PackedColor NoGuess = 0xFFFFFFFF;

// What the guess at the heads takes to be carried into column x: white into
// the first, as the settling starts; into the others a colour that differs
// from the head's first pixel (NoGuess).
PackedColor guessCarriedInto(int x) {
    return x == 0 ? PackedWhite : NoGuess;
}

// Whether column x's head is guessed as the rows are decided: every
// column's while the heads are guessed, and the first column's in any
// case, since what is carried into it is known.
bool guessesColumn(bool guessing, int x) {
    return guessing || x == 0;
}

// One step of a head's walk: a run of color starts, and its first pixel is
// marked when it differs from the colour carried (NoGuess differs from
// every colour), which it then becomes.
bool marksRun(PackedColor color, PackedColor& carried, int depth) {
    if (carried != NoGuess && !differsBy(color, carried, depth)) return false;
    carried = color;
    return true;
}

std::size_t columnsFor(int width) {
    return (std::size_t(width) + BlockPixels - 1) / BlockPixels * BlockPixels;
}

// A plane row: white before the first pixel, the pixels, white after.
std::size_t planeBytesFor(std::size_t columns) {
    return PlaneMargin + columns + BlockPixels;
}

// The rows of the band the pass decides at once and hands on: a mebibyte
// of them (4096 at most), so that the strips meet rarely; a band at least.
int bandRowsOfPass(int width, int height) {
    constexpr std::uint64_t BandBytes = std::uint64_t(1) << 20;
    constexpr std::uint64_t RowsAtMost = 4096;
    const std::uint64_t rowBytes = 3 * std::uint64_t(width);
    const int rows = int(std::min({BandBytes / rowBytes, RowsAtMost, std::uint64_t(height)}));
    return std::max(bandRowsFor(rowBytes, height), rows);
}

// Where the strips of a picture of this size start: on block boundaries,
// the blocks shared out evenly.
std::vector<int> stripStarts(int width, int height, const PassThreads& threads) {
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(std::max(height, 0));
    const int blocks = int(columnsFor(width) / BlockPixels);
    const int columns = std::max(threads.columnsAtLeast, int(BlockPixels));
    int strips = pixels < threads.pixelsAtLeast ? 1 : std::max(1, width / columns);
    strips = std::clamp(threads.threads, 1, std::min(strips, blocks));
    std::vector<int> starts;
    for (int s = 0, block = 0; s < strips; ++s) {
        starts.push_back(block * int(BlockPixels));
        block += blocks / strips + (s < blocks % strips ? 1 : 0);
    }
    return starts;
}

} // namespace

// Columns [x0, x1) of the picture, with its own planes, state and heads.
class Strip {
public:
    Strip(int x0, int x1, int width, int height, std::uint8_t depth, MemoryAccount& account)
        : x0_(x0), x1_(x1), width_(width), height_(height), depth_(depth), count_(x1 - x0),
          columns_(columnsFor(count_)), planeBytes_(planeBytesFor(columns_)),
          firstMark_(std::size_t(count_), height), changed_(std::size_t(count_)), unfound_(count_),
          heads_(count_, columns_, account) {
        // Ring rows and the white row, three planes each, then the state.
        memory_ = whiteBlock(12 * planeBytes_ + 4 * columns_);
        std::uint8_t* p = memory_.get();
        for (int slot = 0; slot < 4; ++slot)
            for (int c = 0; c < 3; ++c, p += planeBytes_)
                planes_[slot][c] = p + PlaneMargin;
        for (int c = 0; c < 3; ++c, p += columns_)
            state_.last[c] = p;
        state_.found = p;
        // Columns past the strip have nothing to find.
        std::memset(state_.found, 0, std::size_t(count_));
        guessed_.resize(std::size_t(count_));
        for (int x = 0; x < count_; ++x)
            guessed_[std::size_t(x)] = guessCarriedInto(x0_ + x);
    }

    // What a strip this many columns wide takes whatever the picture: the
    // ring, the state and the heads' state, a few bytes a column.
    static std::uint64_t memoryFor(int count) {
        const std::uint64_t columns = columnsFor(count);
        std::uint64_t bytes = 12 * planeBytesFor(columns) + 4 * columns;
        // firstMark_, changed_ and guessed_, the heads' state.
        return addBytes(bytes, addBytes(3 * sizeof(int) * std::uint64_t(count),
                                        ColumnHeads::memoryFor(count, columns)));
    }

    int x0() const { return x0_; }
    int count() const { return count_; }
    // Whether every column has its first pixel marked through a neighbour.
    bool allFound() const { return allFound_; }

    // From the next row decided on, the head pixels not white that the
    // settling would mark if the colour carried into each column differed
    // from its head's first pixel are marked in the rows decided, as a
    // guess (see Sweep::startGuessing()), or no longer. The picture's first
    // column, into which white is carried, is settled so in any case: its
    // head never waits.
    void guessHeads(bool on) { guessing_ = on; }

    // Takes row y's pixels (the whole row) for its columns and the column
    // on either side.
    void split(int y, const std::uint8_t* pixels) {
        std::uint8_t* const* planes = planes_[y % 3];
        splitRow(pixels + 3 * std::size_t(x0_), std::size_t(count_), planes);
        for (int c = 0; c < 3; ++c) {
            if (x0_ > 0) planes[c][-1] = pixels[3 * std::size_t(x0_ - 1) + std::size_t(c)];
            if (x1_ < width_) planes[c][count_] = pixels[3 * std::size_t(x1_) + std::size_t(c)];
        }
        sameRows_ = y > 0 && sameAsRowAbove(y) ? sameRows_ + 1 : 0;
    }

    // Decides its columns of row y into out, the whole result row; next,
    // the whole row to be split next, when known.
    void decide(int y, std::uint8_t* out, const std::uint8_t* next) {
        out += 3 * std::size_t(x0_);
        const bool repeats = repeatsRowAbove(y);
        if (repeats) {
            if (out != lastOut_) std::memcpy(out, lastOut_, 3 * std::size_t(count_));
        } else {
            PlaneWindow rows;
            rows.nextPixels = next ? next + 3 * std::size_t(x0_) : nullptr;
            for (int c = 0; c < 3; ++c) {
                rows.up[c] = planesOf(y - 1)[c];
                rows.row[c] = planesOf(y)[c];
                rows.below[c] = planesOf(y + 1)[c];
            }
            decideRow(rows, state_, std::size_t(count_), depth_, allFound_, out);
        }
        lastOut_ = out;
        if (y == 0) heads_.begin(planesOf(0));
        // A row that repeats the row above leaves the heads as they were.
        if (!repeats) headPixelsNotWhite_ = !allFound_ && noteHeads(y, out);
    }

    // Whether a head pixel of the row decided last is not white.
    bool headPixelsNotWhite() const { return headPixelsNotWhite_; }

    // The settling's view of column x (counted in the strip): its head's
    // runs, whether it has a pixel marked through a neighbour, and then
    // LastEdgeColor at its bottom.
    const ColumnHeads& heads() const { return heads_; }
    bool found(int x) const { return firstMark_[std::size_t(x)] < height_; }
    PackedColor lastColor(int x) const {
        return packColor(state_.last[0][x], state_.last[1][x], state_.last[2][x]);
    }

private:
    std::uint8_t* const* planesOf(int y) {
        return y < 0 || y >= height_ ? planes_[3] : planes_[y % 3];
    }

    // Its columns and the column on either side.
    bool sameAsRowAbove(int y) {
        const std::size_t bytes = std::size_t(count_) + 2;
        std::uint8_t* const* row = planesOf(y);
        std::uint8_t* const* above = planesOf(y - 1);
        for (int c = 0; c < 3; ++c)
            if (std::memcmp(row[c] - 1, above[c] - 1, bytes) != 0) return false;
        return true;
    }

    // Whether row y comes out as the row above did: the rows from y - 2 to
    // y + 1 are one row, so rows y - 1 and y have the same neighbours.
    // Row y - 2, the same pixels, was decided before them: a pixel it
    // marked left its own colour as LastEdgeColor, so the pixel below it is
    // marked through its neighbours or not at all; one it did not mark had
    // no neighbour that differed, nor LastEdgeColor, and has neither lower
    // down, where its neighbours are the same or fewer. Row y - 1 thus left
    // the state as it found it, and row y is decided from the same state.
    bool repeatsRowAbove(int y) const { return y + 1 < height_ && sameRows_ >= 3; }

    // Keeps the head pixels of row y, and records where the columns not
    // found before were found in it; true when a head pixel in it is not
    // white, so that the row must wait for the heads to be settled. Where
    // the heads are guessed, marks the guesses in out, its part of the row.
    bool noteHeads(int y, std::uint8_t* out) {
        std::uint8_t* const* planes = planesOf(y);
        bool notWhite = false;
        const std::size_t changes = findHeadChanges(planes, state_.found, heads_.planes(),
                                                    std::size_t(count_), changed_.data(), notWhite);
        for (std::size_t i = 0; i < changes; ++i) {
            const int x = int(changed_[i]);
            if (state_.found[x]) {
                firstMark_[std::size_t(x)] = y;
                heads_.end(x, y);
                --unfound_;
            } else {
                const PackedColor color = packColor(planes[0][x], planes[1][x], planes[2][x]);
                heads_.change(x, y, color);
                if (guessesColumn(guessing_, x0_ + x)) guess(x, color, out);
            }
        }
        // Row 0 starts every head not ended in it.
        if (y == 0)
            for (int x = 0; x < count_; ++x)
                if (!state_.found[x] && guessesColumn(guessing_, x0_ + x))
                    guess(x, packColor(planes[0][x], planes[1][x], planes[2][x]), out);
        allFound_ = unfound_ == 0;
        // The first column's head is settled already.
        if (notWhite && x0_ == 0 && !state_.found[0]) notWhite = headNotWhiteAfterFirst(planes);
        return notWhite;
    }

    // Whether a pixel of the row still in a head is not white, the first
    // column's aside.
    bool headNotWhiteAfterFirst(const std::uint8_t* const* planes) const {
        for (int x = 1; x < count_; ++x)
            if (!state_.found[x] && (planes[0][x] & planes[1][x] & planes[2][x]) != WhiteByte)
                return true;
        return false;
    }

    // A run of color starts in column x's head: the walk the settling
    // makes, from the colour guessCarriedInto() gives.
    void guess(int x, PackedColor color, std::uint8_t* out) {
        if (!marksRun(color, guessed_[std::size_t(x)], depth_) || color == PackedWhite) return;
        std::uint8_t* pixel = out + 3 * std::size_t(x);
        pixel[0] = std::uint8_t(color);
        pixel[1] = std::uint8_t(color >> 8);
        pixel[2] = std::uint8_t(color >> 16);
    }

    const int x0_;
    const int x1_;
    const int width_;
    const int height_;
    const std::uint8_t depth_;
    const int count_;
    // Columns of the planes and the state: the strip in whole blocks.
    const std::size_t columns_;
    const std::size_t planeBytes_;
    AlignedBytes memory_;
    // Three ring slots, then the white row.
    std::uint8_t* planes_[4][3];
    Columns state_;
    // The row of each column's first pixel marked through a neighbour; the
    // height while there is none.
    std::vector<int> firstMark_;
    // Where the heads changed in the row decided last.
    std::vector<std::uint32_t> changed_;
    // Columns not found yet.
    int unfound_;
    bool allFound_ = false;
    // Rows in a row up to the last one in, each the same as the row above.
    int sameRows_ = 0;
    // Where its part of the row decided last is, and whether a head pixel
    // in it is not white.
    const std::uint8_t* lastOut_ = nullptr;
    bool headPixelsNotWhite_ = false;
    ColumnHeads heads_;
    // Whether the heads are guessed, and the colour of the last pixel
    // guessed marked in each column's head (settled, in the first column).
    bool guessing_ = false;
    std::vector<PackedColor> guessed_;
};

// A strip thread's stack: the strips' work has no deep calls.
constexpr std::size_t ThreadStackBytes = std::size_t(256) << 10;

// Threads that share the strips out with the caller: a call of run() hands
// every strip the same job and returns once all are done, with the first
// failure any of them had. Thread k and the caller (thread 0) take the
// strips k, k + n, k + 2n, ... of n threads in all: as many as the system
// gives, up to one a strip, so that a process short of threads still runs.
class StripCrew {
public:
    explicit StripCrew(std::size_t strips)
        : strips_(strips), failures_(strips), start_(std::ptrdiff_t(strips)),
          done_(std::ptrdiff_t(strips)) {
        threads_.reserve(strips - 1);
        for (std::size_t k = 1; k < strips; ++k) {
            pthread_t thread;
            if (!startThread(thread)) {
                // The threads not there leave the barriers to those that are.
                for (std::size_t missing = k; missing < strips; ++missing) {
                    start_.arrive_and_drop();
                    done_.arrive_and_drop();
                }
                break;
            }
            threads_.push_back(thread);
        }
        crew_ = threads_.size() + 1;
    }
    ~StripCrew() {
        stopping_ = true;
        start_.arrive_and_wait();
        for (const pthread_t thread : threads_)
            ::pthread_join(thread, nullptr);
    }
    StripCrew(const StripCrew&) = delete;
    StripCrew& operator=(const StripCrew&) = delete;

    void run(const std::function<void(std::size_t)>& job) {
        job_ = &job;
        start_.arrive_and_wait();
        work(0);
        done_.arrive_and_wait();
        for (std::exception_ptr& failure : failures_)
            if (failure) std::rethrow_exception(std::exchange(failure, nullptr));
    }

private:
    bool startThread(pthread_t& thread) {
        pthread_attr_t attributes;
        if (::pthread_attr_init(&attributes) != 0) return false;
        ::pthread_attr_setstacksize(&attributes, ThreadStackBytes);
        const int started = ::pthread_create(&thread, &attributes, &StripCrew::main, this);
        ::pthread_attr_destroy(&attributes);
        return started == 0;
    }

    static void* main(void* crew) {
        static_cast<StripCrew*>(crew)->serve();
        return nullptr;
    }

    void serve() {
        const std::size_t k = nextThread_.fetch_add(1) + 1;
        for (;;) {
            start_.arrive_and_wait();
            if (stopping_) return;
            work(k);
            done_.arrive_and_wait();
        }
    }

    void work(std::size_t k) {
        for (std::size_t s = k; s < strips_; s += crew_) {
            try {
                (*job_)(s);
            } catch (...) {
                failures_[s] = std::current_exception();
            }
        }
    }

    const std::size_t strips_;
    std::vector<std::exception_ptr> failures_;
    // Threads in all, the caller's among them; set before the first run.
    std::size_t crew_ = 1;
    std::atomic<std::size_t> nextThread_{0};
    const std::function<void(std::size_t)>* job_ = nullptr;
    bool stopping_ = false;
    std::barrier<> start_;
    std::barrier<> done_;
    std::vector<pthread_t> threads_;
};

class EdgePass::Sweep {
public:
    Sweep(RowSink& result, int width, int height, std::uint8_t depth, std::uint64_t roomToGrow,
          const PassThreads& threads)
        : result_(result), width_(width), height_(height), depth_(depth),
          band_(3 * std::size_t(width), bandRowsOfPass(width, height)),
          bandRows_(std::size_t(band_.capacity())), account_(roomToGrow) {
        const std::vector<int> starts = stripStarts(width, height, threads);
        strips_.reserve(starts.size());
        for (std::size_t s = 0; s < starts.size(); ++s) {
            const int x1 = s + 1 < starts.size() ? starts[s + 1] : width;
            strips_.push_back(
                std::make_unique<Strip>(starts[s], x1, width, height, depth, account_));
        }
        if (strips_.size() > 1) crew_ = std::make_unique<StripCrew>(strips_.size());
    }

    // What a sweep over a picture of this size takes whatever the picture:
    // its strips, their threads' stacks and the band. What waits for the
    // heads comes on top, taken from the account as it grows.
    static std::uint64_t memoryFor(int width, int height, const PassThreads& threads) {
        const std::vector<int> starts = stripStarts(width, height, threads);
        std::uint64_t bytes = ThreadStackBytes * (starts.size() - 1);
        for (std::size_t s = 0; s < starts.size(); ++s) {
            const int x1 = s + 1 < starts.size() ? starts[s + 1] : width;
            bytes = addBytes(bytes, Strip::memoryFor(x1 - starts[s]));
        }
        const std::uint64_t band = std::uint64_t(bandRowsOfPass(width, height));
        // The band, its rows' places, the rows being decided and whether
        // each waits.
        const std::uint64_t perRow = 3 * std::uint64_t(width) + 2 * sizeof(void*) + starts.size();
        return addBytes(bytes, multiplyBytes(perRow, band));
    }

    void putRows(int y, int count, const std::uint8_t* const* rows) {
        // Every row once, in order; a source that breaks that has lost rows.
        if (y != rowsIn_ || count > height_ - y) throw Error::streamRead();
        if (y == 0) {
            placed_ = result_.placeOfRow(0) != nullptr;
            if (!placed_ && result_.canStartOver()) startGuessing();
        }
        // A part at a time, each row to be decided in it with a place to go.
        for (int done = 0; done < count;) {
            const int first = y + done;
            // The rows decided are those above the rows split.
            const int decidedFirst = std::max(first - 1, 0);
            int n = std::min(count - done, band_.capacity());
            if (!holding() && !placed_) {
                if (bandCount_ + n > band_.capacity()) flushBand();
                n = std::min(n, band_.capacity() - bandCount_);
            }
            reviewGuessing(n);
            const int decidedEnd = first + n - 1;
            prepareOuts(decidedFirst, decidedEnd);
            const std::uint8_t* const* part = rows + done;
            runStrips([&](std::size_t s) {
                Strip& strip = *strips_[s];
                for (int i = 0; i < n; ++i) {
                    const int row = first + i;
                    strip.split(row, part[i]);
                    if (row > 0) {
                        const std::uint8_t* next = i + 1 < n ? part[i + 1] : nullptr;
                        const int decided = row - 1 - decidedFirst;
                        strip.decide(row - 1, outs_[std::size_t(decided)], next);
                        noteWaiting(s, decided);
                    }
                }
            });
            rowsIn_ += n;
            handOn(decidedFirst, decidedEnd);
            done += n;
        }
    }

    void finish() {
        if (rowsIn_ != height_) throw Error::streamRead();
        if (!holding() && !placed_ && bandCount_ == band_.capacity()) flushBand();
        prepareOuts(height_ - 1, height_);
        runStrips([&](std::size_t s) {
            strips_[s]->decide(height_ - 1, outs_[0], nullptr);
            noteWaiting(s, 0);
        });
        handOn(height_ - 1, height_);
        flushBand();
        if (holding()) {
            handOutWaitingRows(settleHeads());
        } else if (guessing_ && firstHeld_ >= 0) {
            // The rows went out with the heads guessed; where a guess was
            // wrong, they go out again.
            const std::vector<Mark> corrections = settleHeads();
            if (!corrections.empty()) {
                result_.startOver();
                handOutWaitingRows(corrections);
            }
        }
    }

private:
    // A head pixel the settling marks, which keeps its colour, or one that
    // was guessed marked and is not, which is white.
    struct Mark {
        int y;
        int x;
        PackedColor color;
    };

    void runStrips(const std::function<void(std::size_t)>& job) {
        if (crew_)
            crew_->run(job);
        else
            job(0);
    }

    // Where rows [first, end) are decided to: the result's own places where
    // it keeps them; else the band's next rows, or, once rows wait, the
    // band's rows from the first on, which the waiting rows take them from.
    void prepareOuts(int first, int end) {
        outs_.clear();
        for (int y = first; y < end; ++y) {
            const int i = y - first;
            outs_.push_back(placed_     ? result_.placeOfRow(y)
                            : holding() ? band_.row(i)
                                        : band_.row(bandCount_ + i));
        }
        waits_.assign(outs_.size() * strips_.size(), 0);
    }

    // Whether strip s found a head pixel that is not white in the i-th row
    // decided; each strip has a flag of its own for each row.
    void noteWaiting(std::size_t s, int i) {
        waits_[std::size_t(i) * strips_.size() + s] = strips_[s]->headPixelsNotWhite();
    }

    bool waits(int i) const {
        const auto flags = waits_.begin() + std::ptrdiff_t(std::size_t(i) * strips_.size());
        return std::find(flags, flags + std::ptrdiff_t(strips_.size()), 1) !=
               flags + std::ptrdiff_t(strips_.size());
    }

    // The rows [first, end) decided: on their way out, or waiting.
    void handOn(int first, int end) {
        for (int y = first; y < end; ++y) {
            const int i = y - first;
            std::uint8_t* out = outs_[std::size_t(i)];
            if (firstHeld_ < 0 && waits(i)) {
                // This row waits for the heads, and every row after it.
                firstHeld_ = y;
                if (!guessing_) {
                    flushBand();
                    if (!placed_) waiting_ = std::make_unique<WaitingRows>(width_, account_);
                }
            }
            // A row in the result's own place stays there until the end.
            if (waiting_) waiting_->add(out);
            if (holding()) continue;
            bandRows_[bandCount_] = out;
            if (bandCount_ == 0) bandFirst_ = y;
            if (++bandCount_ == band_.capacity()) flushBand();
        }
    }

    // Whether the rows decided wait rather than go on.
    bool holding() const { return firstHeld_ >= 0 && !guessing_; }
    // The first row kept: every row while the heads are guessed, else from
    // the first that waits.
    int firstKept() const { return guessing_ ? 0 : firstHeld_; }

    // Where the result can take its rows again (a writer into a file), the
    // rows that would wait for the heads go on at once with their head
    // pixels guessed, and are kept as they would wait: if the settling
    // shows a guess wrong, the result starts over and takes the rows
    // kept, settled. The guess is that the colour carried into a column
    // differs from its head's first pixel, as it does where a bright sky
    // tops the picture and the column before ends in the ground below; it
    // lets a writer on a thread of its own write while the rows come in,
    // instead of after the last. Until a row waits, every row is kept,
    // since a wrong guess starts the result over from the first.
    void startGuessing() {
        guessing_ = true;
        waiting_ = std::make_unique<WaitingRows>(width_, account_);
        for (const std::unique_ptr<Strip>& strip : strips_)
            strip->guessHeads(true);
    }

    // Before rows are decided, while none waits yet: guessing is given up
    // once no row can wait (every column is found), or once the rows kept
    // for it could pass what it may keep.
    void reviewGuessing(int rows) {
        if (!guessing_ || firstHeld_ >= 0) return;
        const bool allFound = std::all_of(strips_.begin(), strips_.end(),
                                          [](const auto& strip) { return strip->allFound(); });
        const std::uint64_t mayKeep = std::min(GuessingKeepsAtMost, account_.cap() / 2);
        if (!allFound && waiting_->bytesAfter(rows) <= mayKeep) return;
        guessing_ = false;
        waiting_.reset();
        for (const std::unique_ptr<Strip>& strip : strips_)
            strip->guessHeads(false);
    }

    void flushBand() {
        if (bandCount_ > 0) result_.putRows(bandFirst_, bandCount_, bandRows_.data());
        bandCount_ = 0;
    }

    // Walks each column's head by the rules, with the colour carried in
    // from the bottom of the column before (white into the first column):
    // LastEdgeColor of that column where it has a pixel marked through a
    // neighbour, else what the walk of its own head left, across the
    // strips as within them. In a run of one colour only the first pixel
    // can be marked: it makes the colour the one carried. The marks that
    // show, in rows that waited and not white, come back by row, but for
    // those marked already: the first column's, and where the heads were
    // guessed the guesses. A guessed mark that is wrong comes back white,
    // so that none comes back when every guess was right.
    std::vector<Mark> settleHeads() {
        std::vector<Mark> marks;
        PackedColor carried = PackedWhite;
        for (const std::unique_ptr<Strip>& s : strips_) {
            const Strip& strip = *s;
            for (int x = 0; x < strip.count(); ++x) {
                int y = 0;
                // The walk Strip::guess() made, beside the true one.
                PackedColor guessed = guessCarriedInto(strip.x0() + x);
                strip.heads().forEachRun(x, height_, [&](PackedColor color, std::uint32_t length) {
                    const bool marked = marksRun(color, carried, depth_);
                    const bool guessedMarked = guessesColumn(guessing_, strip.x0() + x) &&
                                               marksRun(color, guessed, depth_);
                    if (marked != guessedMarked && y >= firstHeld_ && color != PackedWhite)
                        keepMark(marks, {y, strip.x0() + x, marked ? color : PackedWhite});
                    y += int(length);
                });
                if (strip.found(x)) carried = strip.lastColor(x);
            }
        }
        std::sort(marks.begin(), marks.end(),
                  [](const Mark& a, const Mark& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
        return marks;
    }

    void keepMark(std::vector<Mark>& marks, const Mark& mark) {
        if (marks.size() == marks.capacity()) {
            const std::size_t more = std::max<std::size_t>(1024, marks.size());
            account_.take(more * sizeof(Mark));
            marks.reserve(marks.size() + more);
        }
        marks.push_back(mark);
    }

    // The rows kept, from the first, with the marks settled, in bands.
    void handOutWaitingRows(const std::vector<Mark>& marks) {
        auto mark = marks.begin();
        std::vector<const std::uint8_t*> rows(std::size_t(band_.capacity()));
        // Which rows of the band are white already, as the waiting rows
        // left them: a white row is not made again.
        std::vector<std::uint8_t> white(std::size_t(band_.capacity()));
        for (int y = firstKept(); y < height_;) {
            const int n = std::min(band_.capacity(), height_ - y);
            for (int i = 0; i < n; ++i, ++y) {
                std::uint8_t* row = nullptr;
                if (placed_) {
                    row = result_.placeOfRow(y);
                } else {
                    row = band_.row(i);
                    white[std::size_t(i)] = waiting_->takeNext(row, white[std::size_t(i)]);
                }
                for (; mark != marks.end() && mark->y == y; ++mark) {
                    white[std::size_t(i)] = false;
                    std::uint8_t* pixel = row + 3 * std::size_t(mark->x);
                    pixel[0] = std::uint8_t(mark->color);
                    pixel[1] = std::uint8_t(mark->color >> 8);
                    pixel[2] = std::uint8_t(mark->color >> 16);
                }
                rows[std::size_t(i)] = row;
            }
            result_.putRows(y - n, n, rows.data());
        }
    }

    RowSink& result_;
    const int width_;
    const int height_;
    const std::uint8_t depth_;
    int rowsIn_ = 0;
    // Whether the result keeps its rows in places of its own.
    bool placed_ = false;
    RowBand band_;
    // Where each row of the band on its way out is.
    std::vector<const std::uint8_t*> bandRows_;
    int bandFirst_ = 0;
    int bandCount_ = 0;
    // The rows being decided: where each goes, and whether each strip
    // found it must wait.
    std::vector<std::uint8_t*> outs_;
    std::vector<std::uint8_t> waits_;
    // What waits for the heads, counted as it grows.
    MemoryAccount account_;
    std::vector<std::unique_ptr<Strip>> strips_;
    std::unique_ptr<StripCrew> crew_;
    // Rows from firstHeld_ on wait, once one has to; in the result's own
    // places, or kept here from firstKept() on.
    int firstHeld_ = -1;
    std::unique_ptr<WaitingRows> waiting_;
    // Whether the heads are guessed (startGuessing()).
    bool guessing_ = false;
};

EdgePass::EdgePass(RowSink& result, int depth, PassThreads threads)
    : result_(result), depth_(depth), threads_(threads) {}

EdgePass::~EdgePass() = default;

std::uint64_t EdgePass::memoryFor(const RowFormat& format) const {
    const RowFormat out = resultFormat(format);
    std::uint64_t own = 0;
    if (!out.isEmpty()) {
        if (depth_ >= 255)
            own = multiplyBytes(out.rowBytes(),
                                std::uint64_t(bandRowsFor(out.rowBytes(), out.height)));
        else if (depth_ >= 0)
            own = Sweep::memoryFor(out.width, out.height, threads_);
    }
    return addBytes(own, result_.memoryFor(out));
}

void EdgePass::start(const RowFormat& format) {
    if (format.layout != RowLayout::Rgb24) throw Error::invalidPixelFormat();
    format_ = resultFormat(format);
    sweep_.reset();
    white_ = RowBand();
    result_.start(format_);
    if (format_.isEmpty()) return;
    try {
        if (depth_ >= 255) {
            white_ = RowBand(format_.rowBytes(), bandRowsFor(format_.rowBytes(), format_.height));
            for (int i = 0; i < white_.capacity(); ++i)
                std::memset(white_.row(i), WhiteByte, format_.rowBytes());
        } else if (depth_ >= 0) {
            sweep_ = std::make_unique<Sweep>(result_, format_.width, format_.height,
                                             std::uint8_t(depth_), format.roomToGrow, threads_);
        }
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

void EdgePass::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (format_.isEmpty()) return;
    if (sweep_) {
        try {
            sweep_->putRows(y, count, rows);
        } catch (const std::bad_alloc&) {
            throw Error::outOfMemory();
        }
    } else if (depth_ < 0) {
        // Every comparison holds: every pixel keeps its colour.
        result_.putRows(y, count, rows);
    } else {
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, white_.capacity());
            result_.putRows(y + done, n, white_.rows());
            done += n;
        }
    }
}

void EdgePass::finish() {
    if (sweep_) {
        try {
            sweep_->finish();
        } catch (const std::bad_alloc&) {
            throw Error::outOfMemory();
        }
        sweep_.reset();
    }
    result_.finish();
}

} // namespace edges
