// The stages one reading of an input goes through in findedges: from the
// reader's side through the pass into the writer, as a class whose members
// are the stages.
#pragma once

#include "Conversion.h"
#include "EdgePass.h"
#include "Orientation.h"
#include "RowRelay.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

// Thrown through the reader to stop it where nothing more is wanted of it
// (ReadSide::ending() says why), and through the open's other branch when
// a strict conversion is to stop.
struct StopReading {};

// How one reading of the input ended.
enum class Ending {
    Written,
    // The reader failed; nothing was written.
    ReadFailed,
    // The pass, the writer or the file failed; nothing was written.
    FailedAfterRead,
    // The picture has no pixels; nothing was written.
    Empty,
    // Only the header was wanted, and read.
    HeaderOnly,
    // A strict conversion was warned; nothing was written.
    Stopped,
};

// Each kind of warning the readers give, reported once for the picture.
class Warnings {
public:
    Warnings(const MessageSink& report, bool strict) : report_(report), strict_(strict) {}
    // False where the conversion is strict: it is to stop.
    bool add(const Error& warning);
    bool any() const { return !seen_.empty(); }

private:
    const MessageSink& report_;
    bool strict_;
    std::vector<std::string> seen_;
};

// Passes the rows on, noting the format read and whether every row came,
// and whether what failed was a stage after it. Leaves the metadata behind
// when it is not to be kept; stops the reader after the header when there
// is nothing to write, at a picture without pixels, and at a warning in a
// strict conversion.
class ReadSide : public RowSink {
public:
    // The output's format, for what it is given of the metadata; none when
    // nothing is written. A part left out is a warning.
    ReadSide(RowSink* next, bool keepMetadata, Warnings& warnings,
             std::optional<FormatId> output = std::nullopt)
        : next_(next), keepMetadata_(keepMetadata), warnings_(warnings), output_(output) {}
    void start(const RowFormat& given) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;
    void warn(const Error& warning) override;
    std::uint8_t* placeOfRow(int y) override;
    bool canStartOver() const override;
    void startOver() override;
    bool takesSpans(const RowFormat& format) const override;
    void putSpan(const RowSpan& span) override;

    bool complete() const { return complete_; }
    const RowFormat& format() const { return format_; }
    // Why the reader was stopped (Empty, HeaderOnly, Stopped); Written
    // while it was not.
    Ending ending() const { return ending_; }
    // A stage after it failed: what the reader then throws is theirs.
    bool failedAfter() const { return failedAfter_; }

private:
    [[noreturn]] void stop(Ending why);
    template <class Work> void forward(const Work& work);

    RowSink* next_;
    bool keepMetadata_;
    Warnings& warnings_;
    std::optional<FormatId> output_;
    RowFormat format_;
    bool complete_ = false;
    Ending ending_ = Ending::Written;
    bool failedAfter_ = false;
};

// Where the reader hands its rows: the turn upright first where it is
// asked for (it reads the metadata the read side may leave behind), then
// the read side, which feeds next (none: only the header is wanted).
class Intake {
public:
    Intake(RowSink* next, const Conversion& conversion, Warnings& warnings);
    RowSink& entry() { return upright_ ? *upright_ : static_cast<RowSink&>(side_); }
    const ReadSide& side() const { return side_; }

private:
    ReadSide side_;
    std::unique_ptr<UprightRows> upright_;
};

// The stages from the reader to the file, members in the order they are
// made, each fed by the one after it: the writer; with threads to spare a
// relay to it (the writer then can start over, so that the pass need not
// hold back rows it may have to change, EdgePass.h); the pass and, with
// threads to spare, a relay to it; the rows made Rgb24; the intake. C++
// ends them in the reverse order, so each relay's thread stops before the
// stage it feeds is gone.
class Chain {
public:
    Chain(const Conversion& conversion, FormatId format, ByteSink& file, Warnings& warnings);
    RowSink& entry() { return intake_.entry(); }
    const ReadSide& side() const { return intake_.side(); }

private:
    std::unique_ptr<RowSink> writer_;
    std::unique_ptr<RowRelay> toWriter_;
    std::unique_ptr<edges::EdgePass> pass_;
    std::unique_ptr<RowRelay> toPass_;
    Rgb24Rows rows_;
    Intake intake_;
};
