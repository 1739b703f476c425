/*
 * Passes rows to the next sink on a thread of its own, so the caller can prepare a band while an
 * earlier one is consumed. Each call becomes a slot in a ring, which send() fills and serve()
 * empties in the same order. The mutex guards the counters and flags; a slot's contents belong to
 * one side at a time, as the counters tell. What the next sink throws is kept in failure_ and
 * thrown again to the caller from send() or finish().
 */
#include "RowRelay.h"

#include "Error.h"
#include "Memory.h"

#include <algorithm>
#include <new>

RowRelay::RowRelay(RowSink& next, int bands)
    : next_(next), slots_(std::size_t(std::max(bands, 2))) {
    thread_ = std::thread([this] { serve(); });
}

// Stopping does not empty the ring: slots still waiting are dropped, so only a finish() that
// returned means everything arrived.
RowRelay::~RowRelay() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

std::uint64_t RowRelay::memoryFor(const RowFormat& format) const {
    const std::uint64_t band = multiplyBytes(
        format.rowBytes(), std::uint64_t(bandRowsFor(format.rowBytes(), format.height)));
    return addBytes(multiplyBytes(band, slots_.size()), next_.memoryFor(format));
}

void RowRelay::throwFailure() {
    std::rethrow_exception(failure_);
}

template <class Fill> void RowRelay::send(Kind kind, const Fill& fill) {
    std::unique_lock lock(mutex_);
    // The counters only grow, and their difference is the number of slots in use. With 4 slots,
    // given_ 9 and taken_ 5, the caller waits until slot 1 (5 % 4) is free, which is also the next
    // to fill (9 % 4).
    changed_.wait(lock, [&] { return given_ - taken_ < slots_.size() || failure_; });
    if (failure_) throwFailure();
    Slot& slot = slots_[given_ % slots_.size()];
    // The relay's thread keeps off the slot until it is handed over.
    lock.unlock();
    // Filled without the lock and before given_ moves, so two threads sending at once would get
    // the same slot.
    slot.kind = kind;
    fill(slot);
    lock.lock();
    ++given_;
    lock.unlock();
    changed_.notify_all();
}

// The bands are replaced without the lock, so no slot of an earlier picture may still be waiting.
void RowRelay::start(const RowFormat& format) {
    format_ = format;
    const int rows = format.isEmpty() ? 0 : bandRowsFor(format.rowBytes(), format.height);
    try {
        for (Slot& slot : slots_)
            slot.band = RowBand(format.rowBytes(), rows);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
    send(Kind::Start, [](Slot&) {});
}

void RowRelay::putRows(int y, int count, const std::uint8_t* const* rows) {
    const std::size_t bytes = format_.rowBytes();
    for (int done = 0; done < count;) {
        // A call larger than a band is split: with room for 16 rows, 40 go as 16, 16 and 8.
        const int n = std::min(count - done, slots_.front().band.capacity());
        send(Kind::Rows, [&](Slot& slot) {
            slot.y = y + done;
            slot.count = n;
            for (int i = 0; i < n; ++i)
                std::copy_n(rows[done + i], bytes, slot.band.row(i));
        });
        done += n;
    }
}

void RowRelay::finish() {
    send(Kind::Finish, [](Slot&) {});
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
        // After a failure the slots left are counted off but no longer passed on.
        if (!failed) {
            try {
                switch (slot.kind) {
                case Kind::Start:
                    next_.start(format_);
                    break;
                case Kind::Rows:
                    next_.putRows(slot.y, slot.count, slot.band.rows());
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
        // Set under the same lock as finished_, so finish() cannot wake to the one without seeing
        // the other.
        if (failure) failure_ = failure;
        if (slot.kind == Kind::Finish) finished_ = true;
        ++taken_;
        lock.unlock();
        changed_.notify_all();
    }
}
