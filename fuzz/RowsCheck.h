// A row sink for the fuzz targets that holds a reader to its promises: the
// format first, then every row once, in order, of the width the format
// gives, every index within the palette, then the end. Anything else is a
// finding (abort). Every byte of every row is read, so that the sanitizers
// see a row that is not all there. Told to, it keeps a hash of the rows, and
// can start over as a writer into a file can, the rows then coming again.
#pragma once

#include "Rows.h"

#include <cstdint>
#include <cstdlib>

class RowsCheck : public RowSink {
public:
    RowsCheck() = default;
    // Keeps a hash of the rows, and can start over if told.
    RowsCheck(bool hashes, bool canStartOver) : hashes_(hashes), canStartOver_(canStartOver) {}

    void start(const RowFormat& format) override {
        if (started_) std::abort();
        started_ = true;
        format_ = format;
        if (format.width < 0 || format.height < 0) std::abort();
        if (format.layout == RowLayout::Indexed8 && format.palette.empty() && !format.isEmpty())
            std::abort();
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        if (!started_ || finished_ || y != next_ || count <= 0 || y + count > format_.height)
            std::abort();
        const std::size_t rowBytes = format_.rowBytes();
        const bool indexed = format_.layout == RowLayout::Indexed8;
        const std::size_t colours = format_.palette.size();
        unsigned sum = 0;
        for (int i = 0; i < count; ++i) {
            if (hashes_)
                for (std::size_t b = 0; b < rowBytes; ++b)
                    hash_ = (hash_ ^ rows[i][b]) * 0x100000001B3u;
            // A row handed again in the same call (a band of rows past the
            // end of a file, all zeros) was read just before.
            if (i > 0 && rows[i] == rows[i - 1]) continue;
            for (std::size_t b = 0; b < rowBytes; ++b) {
                sum += rows[i][b];
                if (indexed && rows[i][b] >= colours) std::abort();
            }
        }
        volatile unsigned keep = sum;
        (void)keep;
        next_ = y + count;
    }
    void finish() override {
        if (!started_ || finished_) std::abort();
        if (!format_.isEmpty() && next_ != format_.height) std::abort();
        finished_ = true;
    }
    bool canStartOver() const override { return canStartOver_; }
    void startOver() override {
        if (!canStartOver_ || !started_ || finished_) std::abort();
        next_ = 0;
        hash_ = HashStart;
    }
    bool finished() const { return finished_; }
    const RowFormat& format() const { return format_; }
    // Of the rows since the start or the last start-over (FNV-1a).
    std::uint64_t hash() const { return hash_; }

private:
    static constexpr std::uint64_t HashStart = 0xCBF29CE484222325u;

    bool hashes_ = false;
    bool canStartOver_ = false;
    std::uint64_t hash_ = HashStart;
    RowFormat format_;
    bool started_ = false;
    bool finished_ = false;
    int next_ = 0;
};
