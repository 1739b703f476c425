// Rows handed on to a sink that works on a thread of its own, so that a
// source and its sinks work side by side: a reader decodes the next rows
// while the edge pass decides the last ones and a writer encodes those
// before. Between them lie a few slots of room, each a band of rows; a
// source that gets ahead waits for the room, and a sink that gets ahead
// waits for rows. Rows narrower than a kilobyte, or wider than 8 MiB, go on
// on the source's own thread: handing them over would cost more than it
// gives, in time or in memory.
#pragma once

#include "Rows.h"

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

class RowRelay : public RowSink {
public:
    // next gets, on the relay's thread, what this relay gets, in the same
    // order. bands: how many bands of rows may be on their way at once.
    explicit RowRelay(RowSink& next, int bands = 3);
    // Stops the relay's thread, whatever it was doing: a source that
    // failed leaves next unfinished.
    ~RowRelay() override;
    RowRelay(const RowRelay&) = delete;
    RowRelay& operator=(const RowRelay&) = delete;

    // These hand the call on and return once there is room for it. What
    // next throws comes back out of the call after it, and out of finish(),
    // which returns only when next has finished.
    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    // Next's places where it works on the source's thread; none where it
    // works on one of its own, which may be using them.
    std::uint8_t* placeOfRow(int y) override { return direct_ ? next_.placeOfRow(y) : nullptr; }
    // As next can, in order with the rows.
    bool canStartOver() const override { return next_.canStartOver(); }
    void startOver() override;
    // The bands on their way, and what next takes.
    std::uint64_t memoryFor(const RowFormat& format) const override;
    // Rows that go on on the source's thread go as next takes them.
    bool takesSpans(const RowFormat& format) const override;
    void putSpan(const RowSpan& span) override;

private:
    enum class Kind { Start, Rows, StartOver, Finish };
    struct Slot {
        Kind kind = Kind::Rows;
        int y = 0;
        int count = 0;
        RowBand band;
    };

    // Waits for an empty slot and opens it to be filled; hands it over.
    Slot& openSlot(Kind kind);
    void handOver();
    // Hands over the rows gathered, then a slot of this kind alone.
    void handOverAfterTheRows(Kind kind);
    void serve();
    void throwFailure();

    RowSink& next_;
    RowFormat format_;
    std::vector<Slot> slots_;
    std::mutex mutex_;
    std::condition_variable changed_;
    // Slots [taken_, given_) are full, counted for ever; slot i is
    // slots_[i % size].
    std::uint64_t given_ = 0;
    std::uint64_t taken_ = 0;
    // The source fills slot given_ (rows gather there until it is full).
    bool open_ = false;
    // Rows too narrow to be worth a thread go on on the source's thread.
    bool direct_ = false;
    bool finished_ = false;
    bool stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};
