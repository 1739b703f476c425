// A row sink for the fuzz targets that holds a reader to its promises: the
// format first, then every row once, in order, of the width the format
// gives, every index within the palette, then the end. Anything else is a
// finding (abort). Every byte of every row is read, so that the sanitizers
// see a row that is not all there.
#pragma once

#include "Rows.h"

#include <cstdint>
#include <cstdlib>

class RowsCheck : public RowSink {
public:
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
    bool finished() const { return finished_; }
    const RowFormat& format() const { return format_; }

private:
    RowFormat format_;
    bool started_ = false;
    bool finished_ = false;
    int next_ = 0;
};
