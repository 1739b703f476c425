// What becomes of the edge pass's rows once they are decided: they go on to
// the result a band at a time, or wait for the columns' heads to be
// settled, in the result's own places or kept as runs, or go on with the
// heads guessed and again, settled, should a guess be wrong. The only code
// that asks the result for its places (placeOfRow()) or to start over.
#pragma once

#include "HeadSettling.h"
#include "Memory.h"
#include "Rows.h"
#include "WaitingRows.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace edges {

class DecidedRows {
public:
    enum class Mode {
        // Rows are decided into the pass's band and go on a band at a
        // time; from the first that waits on, they are Held.
        Streaming,
        // Rows are decided in the result's own places (a picture) and go
        // on a band at a time; from the first that waits on, they stay
        // there until the end.
        InPlace,
        // Rows wait until the heads are settled, kept as runs.
        Held,
        // Rows go on a band at a time with the heads guessed, and are kept
        // as runs; at the end, where a guess was wrong, the result starts
        // over and takes the rows kept, settled. Until a row waits, every
        // row is kept (up to GuessedKeepsAtMost): a start-over begins at the
        // first row. Where no row can wait any more, or the rows kept could
        // pass that, the rows are Streaming.
        Guessed,
    };

    // The most the rows kept for a guess at the heads take before a row
    // waits.
    static constexpr std::uint64_t GuessedKeepsAtMost = std::uint64_t(16) << 20;

    // account: what waits for the heads is taken from it as it grows.
    DecidedRows(RowSink& result, int width, int height, MemoryAccount& account);
    ~DecidedRows();
    DecidedRows(const DecidedRows&) = delete;
    DecidedRows& operator=(const DecidedRows&) = delete;

    // What the rows take whatever the picture: the band, the places of the
    // rows being decided.
    static std::uint64_t memoryFor(int width, int height);

    // After the result's start(), before the first row: InPlace where the
    // result keeps places of its own, else Guessed where it can start
    // over, else Streaming.
    void begin();
    Mode mode() const { return mode_; }
    // Whether the heads are guessed in the rows decided from now on.
    bool guessesHeads() const { return mode_ == Mode::Guessed; }

    // How many rows may be decided at once.
    int roundRowsAtMost() const;
    // Before rows are decided while the heads are guessed and none waits:
    // whether guessing goes on, given that count rows come and whether
    // every column is found.
    void review(int count, bool allFound);
    // Where rows [first, end) are decided to, valid until handOn().
    std::uint8_t* const* prepare(int first, int end);
    // Rows [first, end) are decided; the first of them with a head pixel
    // that is not white (end where none) waits, and every row after it.
    void handOn(int first, int end, int firstWaiting);
    // After the last row is handed on: the rows still waiting go on,
    // settled by settle() (HeadSettling.h), or, where they went on with
    // the heads guessed and a guess was wrong, again from the first.
    void finish(const std::function<std::vector<HeadMark>(HeadsShown)>& settle);

private:
    bool holding() const;
    void flushBand();
    void handOutKept(const std::vector<HeadMark>& marks, int first);

    RowSink& result_;
    const int width_;
    const int height_;
    MemoryAccount& account_;
    Mode mode_ = Mode::Streaming;
    // Rows from firstHeld_ on wait (or, where Guessed, would): -1 while
    // none does.
    int firstHeld_ = -1;
    // The rows decided and on their way out, a HandOn band at a time;
    // made for the first row that needs it.
    const int handOnRows_;
    const int roundRows_;
    // Rows decided at once in the result's own places.
    const int heldRows_;
    RowBand band_;
    std::vector<const std::uint8_t*> bandRows_;
    int bandFirst_ = 0;
    int bandCount_ = 0;
    // Rows of the band in use, handed on or not.
    int bandUsed_ = 0;
    std::vector<std::uint8_t*> outs_;
    std::unique_ptr<WaitingRows> waiting_;
};

} // namespace edges
