#include "DecidedRows.h"

#include <algorithm>

namespace edges {

DecidedRows::DecidedRows(RowSink& result, int width, int height, MemoryAccount& account)
    : result_(result), width_(width), height_(height), account_(account),
      handOnRows_(bandRows(3 * std::uint64_t(width), height, RowUse::HandOn)),
      roundRows_(handOnRows_), heldRows_(bandRows(3 * std::uint64_t(width), height, RowUse::Held)),
      bandRows_(std::size_t(handOnRows_)) {}

DecidedRows::~DecidedRows() = default;

std::uint64_t DecidedRows::memoryFor(int width, int height) {
    const std::uint64_t rowBytes = 3 * std::uint64_t(width);
    const std::uint64_t handOn = std::uint64_t(bandRows(rowBytes, height, RowUse::HandOn));
    // The band and its row pointers; the places of the rows being decided,
    // a Held band's where they are decided in the result's places; the
    // rows handed on in the end and whether each is white.
    std::uint64_t bytes = multiplyBytes(rowBytes + sizeof(void*), handOn);
    const std::uint64_t held = std::uint64_t(bandRows(rowBytes, height, RowUse::Held));
    bytes = addBytes(bytes, multiplyBytes(sizeof(void*), held));
    return addBytes(bytes, multiplyBytes(2 * sizeof(void*) + 1, handOn));
}

void DecidedRows::begin() {
    if (result_.placeOfRow(0)) {
        mode_ = Mode::InPlace;
    } else if (result_.canStartOver()) {
        mode_ = Mode::Guessed;
        waiting_ = std::make_unique<WaitingRows>(width_, account_);
    }
}

bool DecidedRows::holding() const {
    return mode_ == Mode::Held || (mode_ == Mode::InPlace && firstHeld_ >= 0);
}

int DecidedRows::roundRowsAtMost() const {
    return mode_ == Mode::InPlace ? heldRows_ : roundRows_;
}

void DecidedRows::review(int count, bool allFound) {
    if (mode_ != Mode::Guessed || firstHeld_ >= 0) return;
    const std::uint64_t mayKeep = std::min(GuessedKeepsAtMost, account_.cap() / 2);
    if (!allFound && waiting_->bytesAfter(count) <= mayKeep) return;
    mode_ = Mode::Streaming;
    waiting_.reset();
}

std::uint8_t* const* DecidedRows::prepare(int first, int end) {
    const int count = end - first;
    outs_.resize(std::size_t(count));
    if (mode_ == Mode::InPlace) {
        for (int i = 0; i < count; ++i)
            outs_[std::size_t(i)] = result_.placeOfRow(first + i);
        return outs_.data();
    }
    if (band_.capacity() == 0) band_ = RowBand(3 * std::size_t(width_), roundRows_);
    // Held rows are kept as they are handed on: the band is theirs again
    // each round. Rows on their way out keep their place in it until the
    // band goes, before a round that would not fit.
    int at = 0;
    if (!holding()) {
        if (bandCount_ == 0) bandUsed_ = 0;
        if (bandUsed_ + count > band_.capacity()) {
            flushBand();
            bandUsed_ = 0;
        }
        at = bandUsed_;
        bandUsed_ += count;
    }
    for (int i = 0; i < count; ++i)
        outs_[std::size_t(i)] = band_.row(at + i);
    return outs_.data();
}

void DecidedRows::handOn(int first, int end, int firstWaiting) {
    for (int y = first; y < end; ++y) {
        const std::uint8_t* out = outs_[std::size_t(y - first)];
        if (firstHeld_ < 0 && y >= firstWaiting) {
            // This row waits for the heads, and every row after it.
            firstHeld_ = y;
            if (mode_ != Mode::Guessed) flushBand();
            if (mode_ == Mode::Streaming) {
                mode_ = Mode::Held;
                waiting_ = std::make_unique<WaitingRows>(width_, account_);
            }
        }
        if (waiting_) waiting_->add(out);
        if (holding()) continue;
        bandRows_[std::size_t(bandCount_)] = out;
        if (bandCount_ == 0) bandFirst_ = y;
        if (++bandCount_ == handOnRows_) flushBand();
    }
}

void DecidedRows::flushBand() {
    if (bandCount_ > 0) result_.putRows(bandFirst_, bandCount_, bandRows_.data());
    bandCount_ = 0;
}

void DecidedRows::finish(const std::function<std::vector<HeadMark>(HeadsShown)>& settle) {
    flushBand();
    if (holding()) {
        handOutKept(settle({firstHeld_, false}), firstHeld_);
    } else if (mode_ == Mode::Guessed && firstHeld_ >= 0) {
        // The rows went out with the heads guessed; where a guess was
        // wrong, they go out again.
        const std::vector<HeadMark> corrections = settle({firstHeld_, true});
        if (!corrections.empty()) {
            result_.startOver();
            handOutKept(corrections, 0);
        }
    }
}

// The rows kept from first on, with the marks settled, in bands.
void DecidedRows::handOutKept(const std::vector<HeadMark>& marks, int first) {
    auto mark = marks.begin();
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(handOnRows_));
    // Which rows of the band are white already, as the waiting rows left
    // them: a white row is not made again.
    std::vector<std::uint8_t> white(static_cast<std::size_t>(handOnRows_));
    for (int y = first; y < height_;) {
        const int n = std::min(handOnRows_, height_ - y);
        for (int i = 0; i < n; ++i, ++y) {
            std::uint8_t* row = nullptr;
            if (mode_ == Mode::InPlace) {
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

} // namespace edges
