/*
 * Rows go from the reader through an optional turn upright into ReadSide, then through the Rgb24
 * stage and the optional pass into the writer, with relays in between when there is more than one
 * thread. ReadSide ends a reading early by throwing StopReading through the reader, and marks
 * exceptions that come from the stages after it, so ending() and failedAfter() tell the cases
 * apart afterwards.
 */
#include "ConversionChain.h"

#include "Error.h"

#include <algorithm>

bool Warnings::add(const Error& warning) {
    // Kinds are told apart by message text alone. A repeated text is not reported again, yet a
    // strict conversion still gets false for it.
    if (std::find(seen_.begin(), seen_.end(), warning.utf8Message()) == seen_.end()) {
        seen_.push_back(warning.utf8Message());
        report_(printable(warning.utf8Message()));
    }
    return !strict_;
}

void ReadSide::stop(Ending why) {
    ending_ = why;
    throw StopReading{};
}

template <class Work> void ReadSide::forward(const Work& work) {
    try {
        work();
    } catch (...) {
        // stop() is called outside forward(), so a StopReading thrown there does not set this
        // mark.
        failedAfter_ = true;
        throw;
    }
}

void ReadSide::start(const RowFormat& given) {
    format_ = given;
    if (!keepMetadata_) format_.metadata = nullptr;
    if (format_.metadata && next_ && output_)
        format_.metadata = metadataFor(*output_, *format_.metadata, [&](const Error& leftOut) {
            if (!warnings_.add(leftOut)) stop(Ending::Stopped);
        });
    // format_ is filled in before either stop, so format() holds the header even when no rows
    // follow. With no next stage, an empty picture ends as HeaderOnly, not Empty.
    if (!next_) stop(Ending::HeaderOnly);
    if (format_.isEmpty()) stop(Ending::Empty);
    forward([&] { next_->start(format_); });
}

void ReadSide::putRows(int y, int count, const std::uint8_t* const* rows) {
    forward([&] { next_->putRows(y, count, rows); });
}

bool ReadSide::takesSpans(const RowFormat& format) const {
    return next_ && next_->takesSpans(format);
}

void ReadSide::putSpan(const RowSpan& span) {
    forward([&] { next_->putSpan(span); });
}

void ReadSide::finish() {
    forward([&] { next_->finish(); });
    // Reached only when the later stages finished without throwing.
    complete_ = true;
}

std::uint64_t ReadSide::memoryFor(const RowFormat& format) const {
    return next_ ? next_->memoryFor(format) : 0;
}

void ReadSide::warn(const Error& warning) {
    if (!warnings_.add(warning)) stop(Ending::Stopped);
}

std::uint8_t* ReadSide::placeOfRow(int y) {
    return next_ ? next_->placeOfRow(y) : nullptr;
}

bool ReadSide::canStartOver() const {
    return next_ && next_->canStartOver();
}

void ReadSide::startOver() {
    forward([&] { next_->startOver(); });
}

Intake::Intake(RowSink* next, const Conversion& conversion, Warnings& warnings)
    : side_(next, conversion.keepMetadata, warnings, conversion.format),
      upright_(conversion.autorotate ? std::make_unique<UprightRows>(side_) : nullptr) {}

namespace {

// The stage that feeds into stage where there is one, else into otherwise.
template <class Stage> RowSink& fedBy(const std::unique_ptr<Stage>& stage, RowSink& otherwise) {
    return stage ? *stage : otherwise;
}

} // namespace

// With 8 threads the pass gets 6 for its strips, with 2 or 3 it gets 1; with 1 thread it also gets
// 1, and no relay is made.
Chain::Chain(const Conversion& conversion, FormatId format, ByteSink& file, Warnings& warnings)
    : writer_(conversion.threads > 1
                  ? std::make_unique<RestartableWriter>(format, file, conversion.writeSettings)
                  : makeWriter(format, file, conversion.writeSettings)),
      toWriter_(conversion.threads > 1 ? std::make_unique<RowRelay>(*writer_) : nullptr),
      pass_(conversion.findEdges ? std::make_unique<edges::EdgePass>(
                                       fedBy(toWriter_, *writer_), conversion.depth,
                                       edges::PassThreads{std::max(1, conversion.threads - 2)})
                                 : nullptr),
      toPass_(pass_ && conversion.threads > 1 ? std::make_unique<RowRelay>(*pass_) : nullptr),
      rows_(fedBy(toPass_, fedBy(pass_, fedBy(toWriter_, *writer_)))),
      intake_(&rows_, conversion, warnings) {}
