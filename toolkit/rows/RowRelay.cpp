#include "RowRelay.h"

#include "Memory.h"

#include <algorithm>
#include <cstring>

RowRelay::RowRelay(RowSink& next, int bands)
    : next_(next), slots_(std::size_t(std::max(bands, 2))) {
    thread_ = std::thread([this] { serve(); });
}

RowRelay::~RowRelay() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

namespace {

// Rows narrower than this go on on the source's own thread: each stage's
// work on them is mostly what a row costs whatever its width, and handing
// them over would cost more than working side by side gives.
constexpr std::size_t RowBytesWorthAThread = 1024;

// Rows wider than this go on on the source's thread too: a slot is a row of
// them, and the slots would hold several of a panorama's rows at once
// (findedges on a 20,000,000 x 1 picture: 890 MB with its two relays, 538
// MB on one thread), for an overlap that gains little over so few rows.
constexpr std::size_t RowBytesAThreadHolds = std::size_t(8) << 20;

bool worthAThread(const RowFormat& format) {
    return !format.isEmpty() && format.rowBytes() >= RowBytesWorthAThread &&
           format.rowBytes() <= RowBytesAThreadHolds;
}

} // namespace

std::uint64_t RowRelay::memoryFor(const RowFormat& format) const {
    if (!worthAThread(format)) return next_.memoryFor(format);
    const std::uint64_t rows =
        std::uint64_t(bandRows(format.rowBytes(), format.height, RowUse::HandOver));
    const std::uint64_t slot = multiplyBytes(format.rowBytes() + sizeof(std::uint8_t*), rows);
    return addBytes(multiplyBytes(slot, slots_.size()), next_.memoryFor(format));
}

bool RowRelay::takesSpans(const RowFormat& format) const {
    return !worthAThread(format) && next_.takesSpans(format);
}

void RowRelay::putSpan(const RowSpan& span) {
    if (direct_)
        next_.putSpan(span);
    else
        RowSink::putSpan(span);
}

void RowRelay::throwFailure() {
    std::rethrow_exception(failure_);
}

RowRelay::Slot& RowRelay::openSlot(Kind kind) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return given_ - taken_ < slots_.size() || failure_; });
    if (failure_) throwFailure();
    // The relay's thread keeps off the slot until it is handed over.
    Slot& slot = slots_[given_ % slots_.size()];
    slot.kind = kind;
    slot.count = 0;
    open_ = true;
    return slot;
}

void RowRelay::handOver() {
    {
        const std::lock_guard lock(mutex_);
        ++given_;
        open_ = false;
    }
    changed_.notify_all();
}

void RowRelay::start(const RowFormat& format) {
    format_ = format;
    direct_ = !worthAThread(format);
    if (direct_) {
        next_.start(format);
        return;
    }
    const int rows = bandRows(format.rowBytes(), format.height, RowUse::HandOver);
    for (Slot& slot : slots_)
        slot.band = RowBand(format.rowBytes(), rows);
    openSlot(Kind::Start);
    handOver();
}

void RowRelay::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (direct_) {
        next_.putRows(y, count, rows);
        return;
    }
    const std::size_t bytes = format_.rowBytes();
    for (int done = 0; done < count;) {
        // Rows gather in the open slot until it is full.
        Slot& slot = open_ ? slots_[given_ % slots_.size()] : openSlot(Kind::Rows);
        if (slot.count == 0) slot.y = y + done;
        const int n = std::min(count - done, slot.band.capacity() - slot.count);
        for (int i = 0; i < n; ++i)
            std::memcpy(slot.band.row(slot.count + i), rows[done + i], bytes);
        slot.count += n;
        done += n;
        if (slot.count == slot.band.capacity()) handOver();
    }
}

void RowRelay::handOverAfterTheRows(Kind kind) {
    if (open_) handOver();
    openSlot(kind);
    handOver();
}

void RowRelay::startOver() {
    if (direct_)
        next_.startOver();
    else
        handOverAfterTheRows(Kind::StartOver);
}

void RowRelay::finish() {
    if (direct_) {
        next_.finish();
        return;
    }
    handOverAfterTheRows(Kind::Finish);
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return finished_ || failure_; });
    if (failure_) throwFailure();
}

void RowRelay::serve() {
    for (;;) {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return taken_ < given_ || stopping_; });
        if (stopping_) return;
        Slot& slot = slots_[taken_ % slots_.size()];
        const bool failed = bool(failure_);
        lock.unlock();
        std::exception_ptr failure;
        if (!failed) {
            try {
                switch (slot.kind) {
                case Kind::Start:
                    next_.start(format_);
                    break;
                case Kind::Rows:
                    next_.putRows(slot.y, slot.count, slot.band.rows());
                    break;
                case Kind::StartOver:
                    next_.startOver();
                    break;
                case Kind::Finish:
                    next_.finish();
                    break;
                }
            } catch (...) {
                failure = std::current_exception();
            }
        }
        lock.lock();
        if (failure) failure_ = failure;
        if (slot.kind == Kind::Finish) finished_ = true;
        ++taken_;
        lock.unlock();
        changed_.notify_all();
    }
}
