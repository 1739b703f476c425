// The steps a writer through a library that compresses rows in order
// (libjpeg, libpng) takes a picture by: the library's state for the one
// picture made at start (none for an empty picture; RGB rows only), each
// band of rows run through the library's rows step, the finish step once
// the last is in, and the state dropped. Compressor holds rows and count
// for the rows step, and runs a step of its own with run(step).
#pragma once

#include "Error.h"
#include "Rows.h"

#include <cstdint>
#include <memory>

template <class Compressor> class CompressorSteps {
public:
    using Step = void (*)(Compressor&);

    // A new state for format's picture, or null for an empty picture.
    // Throws Error::invalidPixelFormat() for rows other than RGB, "Out of
    // memory".
    Compressor* start(const RowFormat& format) {
        compressor_.reset();
        if (format.isEmpty()) return nullptr;
        if (format.layout != RowLayout::Rgb24) throw Error::invalidPixelFormat();
        outOfMemoryAsError([&] { compressor_ = std::make_unique<Compressor>(); });
        return compressor_.get();
    }
    // The state: null before start, for an empty picture and after finish.
    Compressor* get() const { return compressor_.get(); }
    void putRows(int count, const std::uint8_t* const* rows, Step step) {
        if (!compressor_) return;
        compressor_->rows = rows;
        compressor_->count = count;
        compressor_->run(step);
    }
    // Runs step, then after(state), and drops the state.
    template <class After> void finish(Step step, const After& after) {
        if (!compressor_) return;
        compressor_->run(step);
        after(*compressor_);
        compressor_.reset();
    }

private:
    std::unique_ptr<Compressor> compressor_;
};
