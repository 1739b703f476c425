// The edge pass's loop: the columns are cut into strips (ColumnChain.h),
// which decide their part of a round of rows side by side on the threads of
// a crew (Crew.h), each strip a piece of the round at a time on whichever
// thread is free, and meet once a round; what becomes of the rows decided
// is DecidedRows.h's, and the heads are settled at the end over the strips
// in order (HeadSettling.h). Where the source hands over every row at once
// (a picture in memory), a round is the whole picture (up to a RowUse::Held
// band); where rows stream in, a round is what comes at once, up to a
// RowUse::HandOn band.
#include "EdgePass.h"

#include "ColumnChain.h"
#include "Crew.h"
#include "DecidedRows.h"
#include "EdgeKernels.h"
#include "Error.h"
#include "HeadSettling.h"
#include "Memory.h"
#include "RowInSpans.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace edges {

namespace {

constexpr std::uint8_t WhiteByte = 0xFF;

// The result's rows: the source's size, 3-byte pixels.
RowFormat resultFormat(const RowFormat& source) {
    return RowFormat{source.width, source.height, 24, RowLayout::Rgb24, {}, source.metadata};
}

// Strips a picture has at most, however wide: their pieces stay well
// within what a crew's job may have (Crew::PartsAtMost).
constexpr int StripsAtMost = 16384;

// Where the strips of a picture of this size start, on block boundaries,
// the blocks shared out evenly: one for each thread and as many more as
// keep each within columnsAtMost, none narrower than columnsAtLeast.
std::vector<int> stripStarts(int width, int height, const PassThreads& threads) {
    constexpr int Block = int(kernels::BlockPixels);
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(std::max(height, 0));
    const int blocks = int(blockColumnsFor(width) / std::size_t(Block));
    const int narrowest = std::max(threads.columnsAtLeast, Block);
    const int widest = std::max(threads.columnsAtMost, narrowest);
    const int onThreads = pixels < threads.pixelsAtLeast ? 1 : std::max(threads.threads, 1);
    int strips = std::max(onThreads, int((std::int64_t(width) + widest - 1) / widest));
    strips =
        std::clamp(strips, 1, std::min({std::max(1, width / narrowest), blocks, StripsAtMost}));
    std::vector<int> starts;
    for (int s = 0, block = 0; s < strips; ++s) {
        starts.push_back(block * Block);
        block += blocks / strips + (s < blocks % strips ? 1 : 0);
    }
    return starts;
}

// The pieces a round of this many rows is cut into on several threads,
// each strip's pieces one after the other on whichever thread is free
// (Crew::runChains()): a strip slowed down goes on on another thread, and
// the threads end close together. A piece of a strip of 1000 columns and
// RowsAPieceAtLeast rows takes about 100 µs, as long as a thread asleep
// takes to wake.
constexpr int RowsAPieceAtLeast = 256;
constexpr int PiecesAtMost = 8;
static_assert(std::size_t(StripsAtMost) * PiecesAtMost <= Crew::PartsAtMost);

int piecesFor(int rows) {
    return std::clamp(rows / RowsAPieceAtLeast, 1, PiecesAtMost);
}

// The threads a pass on these strips runs on.
int threadsFor(std::size_t strips, int width, int height, const PassThreads& threads) {
    const std::uint64_t pixels = std::uint64_t(width) * std::uint64_t(std::max(height, 0));
    if (pixels < threads.pixelsAtLeast) return 1;
    return std::clamp(threads.threads, 1, int(strips));
}

} // namespace

class EdgePass::Sweep {
public:
    Sweep(RowSink& result, int width, int height, std::uint8_t depth, std::uint64_t roomToGrow,
          const PassThreads& threads)
        : height_(height), depth_(depth), account_(roomToGrow),
          rows_(result, width, height, account_) {
        const std::vector<int> starts = stripStarts(width, height, threads);
        // Lent first, its threads waking while the strips are readied.
        const int onThreads = threadsFor(starts.size(), width, height, threads);
        if (onThreads > 1) crew_ = Crew::lend(onThreads);
        strips_.reserve(starts.size());
        for (std::size_t s = 0; s < starts.size(); ++s) {
            const int x1 = s + 1 < starts.size() ? starts[s + 1] : width;
            strips_.push_back(
                std::make_unique<ColumnChain>(starts[s], x1, width, height, depth, account_));
        }
        firstWaiting_.resize(strips_.size());
        rows_.begin();
    }

    // What a sweep over a picture of this size takes whatever the picture:
    // its strips, their threads' stacks and the rows decided. What waits
    // for the heads comes on top, taken from the account as it grows.
    static std::uint64_t memoryFor(int width, int height, const PassThreads& threads) {
        const std::vector<int> starts = stripStarts(width, height, threads);
        std::uint64_t bytes = Crew::memoryFor(threadsFor(starts.size(), width, height, threads));
        for (std::size_t s = 0; s < starts.size(); ++s) {
            const int x1 = s + 1 < starts.size() ? starts[s + 1] : width;
            bytes = addBytes(bytes, ColumnChain::memoryFor(x1 - starts[s], height));
        }
        return addBytes(bytes, DecidedRows::memoryFor(width, height));
    }

    void putRows(int y, int count, const std::uint8_t* const* rows) {
        // Every row once, in order; a source that breaks that has lost rows.
        if (y != rowsIn_ || count > height_ - y) throw Error::streamRead();
        const int most = rows_.roundRowsAtMost();
        for (int done = 0; done < count;) {
            const int first = y + done;
            // The rows split decide the rows above them; the last row, in
            // the same round where there is room.
            const int n = std::min(count - done, first > 0 ? most : most + 1);
            const int decided = first > 0 ? n : n - 1;
            decideRound(first, n, rows + done, first + n == height_ && decided < most);
            done += n;
        }
    }

    void finish() {
        if (rowsIn_ != height_) throw Error::streamRead();
        if (!lastDecided_) decideRound(height_, 0, nullptr, true);
        rows_.finish(
            [&](HeadsShown shown) { return settleHeads(strips_, depth_, shown, account_); });
    }

private:
    // Takes rows [first, first + n) and decides the rows above each, and
    // the last row where last.
    void decideRound(int first, int n, const std::uint8_t* const* part, bool last) {
        rows_.review(n, std::all_of(strips_.begin(), strips_.end(),
                                    [](const auto& strip) { return strip->allFound(); }));
        for (const std::unique_ptr<ColumnChain>& strip : strips_)
            strip->guessHeads(rows_.guessesHeads());
        lastDecided_ = last;
        const int decidedFirst = std::max(first - 1, 0);
        const int decidedEnd = last ? height_ : first + n - 1;
        std::uint8_t* const* outs = rows_.prepare(decidedFirst, decidedEnd);
        const auto decide = [&](ColumnChain& strip, int row, const std::uint8_t* next,
                                int& waiting) {
            strip.decide(row, outs[row - decidedFirst], next);
            if (waiting == decidedEnd && strip.headPixelsNotWhite()) waiting = row;
        };
        std::fill(firstWaiting_.begin(), firstWaiting_.end(), decidedEnd);
        const int pieces = crew_ ? piecesFor(n) : 1;
        const auto job = [&](std::size_t s, std::size_t piece) {
            ColumnChain& strip = *strips_[s];
            int waiting = firstWaiting_[s];
            const int end = int(std::int64_t(n) * std::int64_t(piece + 1) / pieces);
            for (int i = int(std::int64_t(n) * std::int64_t(piece) / pieces); i < end; ++i) {
                const int row = first + i;
                strip.split(row, part[i]);
                if (row > 0) decide(strip, row - 1, i + 1 < n ? part[i + 1] : nullptr, waiting);
            }
            if (last && int(piece) + 1 == pieces) decide(strip, height_ - 1, nullptr, waiting);
            firstWaiting_[s] = waiting;
        };
        if (crew_) {
            crew_->runChains(strips_.size(), std::size_t(pieces), job);
        } else {
            for (std::size_t s = 0; s < strips_.size(); ++s)
                job(s, 0);
        }
        rowsIn_ += n;
        rows_.handOn(decidedFirst, decidedEnd,
                     *std::min_element(firstWaiting_.begin(), firstWaiting_.end()));
    }

    const int height_;
    const std::uint8_t depth_;
    int rowsIn_ = 0;
    bool lastDecided_ = false;
    // What waits for the heads, counted as it grows.
    MemoryAccount account_;
    DecidedRows rows_;
    std::vector<std::unique_ptr<ColumnChain>> strips_;
    // The first row of the round each strip found must wait.
    std::vector<int> firstWaiting_;
    Crew::Lent crew_;
};

EdgePass::EdgePass(RowSink& result, int depth, PassThreads threads)
    : result_(result), depth_(depth), threads_(threads) {
    // The threads wake while the source and the result are readied.
    if (threads_.threads > 1) Crew::wakeKept(threads_.threads);
}

EdgePass::~EdgePass() = default;

EdgePass::Spans EdgePass::spansFor(const RowFormat& format) const {
    if (format.isEmpty() || depth_ < 0) return Spans::None;
    if (depth_ >= 255)
        return format.width > RowSpanPixels && result_.takesSpans(resultFormat(format))
                   ? Spans::White
                   : Spans::None;
    return format.height == 1 ? Spans::OneRow : Spans::None;
}

bool EdgePass::takesSpans(const RowFormat& format) const {
    if (format.isEmpty()) return false;
    if (depth_ < 0) return result_.takesSpans(resultFormat(format));
    return depth_ >= 255 || format.height == 1;
}

std::uint64_t EdgePass::memoryFor(const RowFormat& format) const {
    const RowFormat out = resultFormat(format);
    std::uint64_t own = 0;
    switch (spansFor(out)) {
    case Spans::White:
        own = 3 * std::uint64_t(RowSpanPixels);
        break;
    case Spans::OneRow:
        own = RowInSpans::memoryFor(out.width);
        // A result that takes no spans gathers the row.
        if (out.width > RowSpanPixels && !result_.takesSpans(out))
            own = addBytes(own, out.rowBytes());
        break;
    case Spans::None:
        if (out.isEmpty() || depth_ < 0) break;
        if (depth_ >= 255)
            own = multiplyBytes(out.rowBytes(),
                                std::uint64_t(bandRowsFor(out.rowBytes(), out.height)));
        else
            own = Sweep::memoryFor(out.width, out.height, threads_);
        break;
    }
    return addBytes(own, result_.memoryFor(out));
}

void EdgePass::start(const RowFormat& format) {
    if (format.layout != RowLayout::Rgb24) throw Error::invalidPixelFormat();
    format_ = resultFormat(format);
    sweep_.reset();
    oneRow_.reset();
    white_ = RowBand();
    spans_ = spansFor(format_);
    result_.start(format_);
    if (format_.isEmpty()) return;
    outOfMemoryAsError([&] {
        if (depth_ >= 255) {
            white_ =
                spans_ == Spans::White
                    ? RowBand(3 * std::size_t(RowSpanPixels), 1)
                    : RowBand(format_.rowBytes(), bandRowsFor(format_.rowBytes(), format_.height));
            for (int i = 0; i < white_.capacity(); ++i)
                std::memset(white_.row(i), WhiteByte,
                            spans_ == Spans::White ? 3 * std::size_t(RowSpanPixels)
                                                   : format_.rowBytes());
        } else if (spans_ == Spans::OneRow) {
            oneRow_ = std::make_unique<RowInSpans>(result_, format_.width, std::uint8_t(depth_));
        } else if (depth_ >= 0) {
            sweep_ = std::make_unique<Sweep>(result_, format_.width, format_.height,
                                             std::uint8_t(depth_), format.roomToGrow, threads_);
        }
    });
}

void EdgePass::putWhite(int y, int x, int count) {
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, RowSpanPixels);
        result_.putSpan({y, x + done, n, format_.width, 3, white_.row(0)});
        done += n;
    }
}

void EdgePass::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (format_.isEmpty()) return;
    if (oneRow_) {
        if (count > 1) throw Error::streamRead();
        if (count == 1) putSpan({y, 0, format_.width, format_.width, 3, rows[0]});
    } else if (sweep_) {
        outOfMemoryAsError([&] { sweep_->putRows(y, count, rows); });
    } else if (depth_ < 0) {
        // Every comparison holds: every pixel keeps its colour.
        result_.putRows(y, count, rows);
    } else if (spans_ == Spans::White) {
        for (int i = 0; i < count; ++i)
            putWhite(y + i, 0, format_.width);
    } else {
        for (int done = 0; done < count;) {
            const int n = std::min(count - done, white_.capacity());
            result_.putRows(y + done, n, white_.rows());
            done += n;
        }
    }
}

void EdgePass::putSpan(const RowSpan& span) {
    if (format_.isEmpty()) return;
    if (oneRow_) {
        // The row's pixels once each, in order.
        if (span.y != 0 || span.x != oneRow_->taken() || span.count > format_.width - span.x)
            throw Error::streamRead();
        outOfMemoryAsError([&] { oneRow_->take(span.pixels, span.count); });
    } else if (depth_ < 0) {
        result_.putSpan(span);
    } else if (depth_ >= 255) {
        // White whatever the row held: it goes on once it has come.
        if (!span.endsRow())
            return;
        else if (spans_ == Spans::White)
            putWhite(span.y, 0, format_.width);
        else
            result_.putRows(span.y, 1, white_.rows());
    } else {
        RowSink::putSpan(span);
    }
}

void EdgePass::finish() {
    if (oneRow_) {
        if (!oneRow_->complete()) throw Error::streamRead();
        oneRow_.reset();
    }
    if (sweep_) {
        outOfMemoryAsError([&] { sweep_->finish(); });
        sweep_.reset();
    }
    result_.finish();
}

} // namespace edges
