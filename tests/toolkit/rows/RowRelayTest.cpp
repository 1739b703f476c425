// Rows handed on to a sink on a thread of its own: they arrive whole, in
// order, once each; what the sink throws comes back to the source; a
// source that stops leaves the sink unfinished.
#include "RowRelay.h"

#include "Error.h"
#include "Thrown.h"

#include <QString>
#include <atomic>
#include <exception>
#include <gtest/gtest.h>
#include <new>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Keeps the rows; fails at row failAt when it is set.
class KeepingSink : public RowSink {
public:
    void start(const RowFormat& format) override {
        format_ = format;
        thread_ = std::this_thread::get_id();
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        EXPECT_EQ(y, int(rows_.size())) << "rows out of order";
        EXPECT_EQ(std::this_thread::get_id(), thread_);
        for (int i = 0; i < count; ++i) {
            if (y + i == failAt) std::rethrow_exception(failure);
            rows_.emplace_back(rows[i], rows[i] + format_.rowBytes());
        }
    }
    void finish() override { finished = true; }
    std::uint64_t memoryFor(const RowFormat&) const override { return 1000; }
    bool canStartOver() const override { return true; }
    void startOver() override {
        EXPECT_EQ(std::this_thread::get_id(), thread_);
        rows_.clear();
        ++startOvers;
    }

    int failAt = -1;
    std::exception_ptr failure = std::make_exception_ptr(Error::streamWrite());
    int startOvers = 0;
    std::atomic<bool> finished = false;
    RowFormat format_;
    std::vector<Bytes> rows_;
    std::thread::id thread_;
};

Bytes rowOf(int y, int width) {
    Bytes row(std::size_t(width) * 3);
    for (std::size_t i = 0; i < row.size(); ++i)
        row[i] = std::uint8_t(y * 7 + int(i));
    return row;
}

// Hands height rows to sink, in calls of band rows; the row bytes change
// as soon as each call returns, as a reader's do.
void feed(RowSink& sink, int width, int height, int band) {
    std::vector<Bytes> rows(static_cast<std::size_t>(band));
    std::vector<const std::uint8_t*> pointers(static_cast<std::size_t>(band));
    for (int y = 0; y < height; y += band) {
        const int n = std::min(band, height - y);
        for (int i = 0; i < n; ++i) {
            rows[std::size_t(i)] = rowOf(y + i, width);
            pointers[std::size_t(i)] = rows[std::size_t(i)].data();
        }
        sink.putRows(y, n, pointers.data());
        for (Bytes& row : rows)
            std::fill(row.begin(), row.end(), 0);
    }
}

TEST(RowRelay, HandsEveryRowOnInOrderOnItsOwnThread) {
    const int width = 400, height = 300;
    for (const int band : {1, 5, 16, 1000}) {
        SCOPED_TRACE(::testing::Message() << "bands of " << band);
        KeepingSink sink;
        RowRelay relay(sink, 3);
        const RowFormat format{width, height, 24, RowLayout::Rgb24, {}};
        relay.start(format);
        feed(relay, width, height, band);
        relay.finish();
        EXPECT_TRUE(sink.finished);
        EXPECT_NE(sink.thread_, std::this_thread::get_id());
        ASSERT_EQ(int(sink.rows_.size()), height);
        for (int y = 0; y < height; ++y)
            EXPECT_EQ(sink.rows_[std::size_t(y)], rowOf(y, width)) << "row " << y;
        // Three slots on their way, each of the whole picture's rows (and
        // their pointers), and what the sink takes.
        const std::uint64_t slotRows = 3u * height * width * 3;
        EXPECT_GE(relay.memoryFor(format), slotRows + 1000);
        EXPECT_LE(relay.memoryFor(format), slotRows + 3u * height * sizeof(void*) + 1000);
    }
}

// A start-over goes to the sink in its place among the rows, on the sink's
// thread, whether the rows go through the relay's slots or straight on.
TEST(RowRelay, AStartOverComesInOrderWithTheRows) {
    for (const int width : {400, 37}) {
        SCOPED_TRACE(::testing::Message() << width << " pixels wide");
        KeepingSink sink;
        RowRelay relay(sink, 3);
        EXPECT_TRUE(relay.canStartOver());
        relay.start(RowFormat{width, 300, 24, RowLayout::Rgb24, {}});
        feed(relay, width, 250, 7);
        relay.startOver();
        feed(relay, width, 300, 16);
        relay.finish();
        EXPECT_EQ(sink.startOvers, 1);
        ASSERT_EQ(int(sink.rows_.size()), 300);
        for (int y = 0; y < 300; ++y)
            EXPECT_EQ(sink.rows_[std::size_t(y)], rowOf(y, width)) << "row " << y;
    }
}

// Rows of a few pixels cost each stage mostly what a row costs, and a
// slot of a panorama's rows would hold megabytes: both go on on the
// source's own thread, with nothing between.
TEST(RowRelay, NarrowAndVeryWideRowsGoOnOnTheSourcesThread) {
    for (const int width : {37, 3'000'000}) {
        SCOPED_TRACE(::testing::Message() << width << " pixels wide");
        const int height = width < 1000 ? 200 : 2;
        KeepingSink sink;
        RowRelay relay(sink);
        const RowFormat format{width, height, 24, RowLayout::Rgb24, {}};
        relay.start(format);
        feed(relay, width, height, 16);
        relay.finish();
        EXPECT_TRUE(sink.finished);
        EXPECT_EQ(sink.thread_, std::this_thread::get_id());
        ASSERT_EQ(int(sink.rows_.size()), height);
        EXPECT_EQ(sink.rows_[std::size_t(height - 1)], rowOf(height - 1, width));
        EXPECT_EQ(relay.memoryFor(format), 1000u);
    }
}

// Our errors and memory the sink could not have alike: what comes back is
// what was thrown, which a reader's entry then words as it words its own.
TEST(RowRelay, WhatTheSinkThrowsComesBackToTheSource) {
    struct Case {
        const char* name;
        std::exception_ptr thrown;
        const char* message;
    };
    const Case cases[] = {
        {"a write error", std::make_exception_ptr(Error::streamWrite()), "Stream write error"},
        {"no memory", std::make_exception_ptr(std::bad_alloc()), "Out of memory"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeepingSink sink;
        sink.failAt = 40;
        sink.failure = c.thrown;
        RowRelay relay(sink);
        relay.start(RowFormat{400, 500, 24, RowLayout::Rgb24, {}});
        EXPECT_EQ(thrownMessage([&] {
                      outOfMemoryAsError([&] {
                          feed(relay, 400, 500, 16);
                          relay.finish();
                      });
                  }),
                  QString::fromUtf8(c.message));
        EXPECT_NE(sink.thread_, std::this_thread::get_id());
        EXPECT_FALSE(sink.finished);
        EXPECT_EQ(sink.rows_.size(), 40u);
    }
}

TEST(RowRelay, ASourceThatStopsLeavesTheSinkUnfinished) {
    KeepingSink sink;
    {
        RowRelay relay(sink);
        relay.start(RowFormat{400, 500, 24, RowLayout::Rgb24, {}});
        feed(relay, 400, 100, 16);
    }
    EXPECT_FALSE(sink.finished);
    EXPECT_LE(sink.rows_.size(), 100u);
}

} // namespace
