#include "Conversion.h"

#include "ByteInput.h"
#include "ByteSink.h"
#include "EdgePass.h"
#include "Error.h"
#include "FileSink.h"
#include "RowRelay.h"

#include <algorithm>
#include <exception>
#include <optional>
#include <unistd.h>

namespace {

// A failure of the pass or the writer on its way out past the reader and
// the open's branch, which report only the read's own failures.
struct AfterTheRead {
    std::exception_ptr failure;
};

// A failure of the reader on its way out past the file being written, to
// the open's branch.
struct ReadFailure {
    Error error;
};

// Passes the rows on; what the sinks after it throw leaves as AfterTheRead.
// Notes the format read and whether every row came.
class ReadSide : public RowSink {
public:
    explicit ReadSide(RowSink& next) : next_(next) {}
    void start(const RowFormat& format) override {
        format_ = format;
        forward([&] { next_.start(format); });
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        forward([&] { next_.putRows(y, count, rows); });
    }
    void finish() override {
        forward([&] { next_.finish(); });
        complete_ = true;
    }
    std::uint64_t memoryFor(const RowFormat& format) const override {
        return next_.memoryFor(format);
    }
    bool complete() const { return complete_; }
    const RowFormat& format() const { return format_; }

private:
    template <class Work> void forward(const Work& work) {
        try {
            work();
        } catch (...) {
            throw AfterTheRead{std::current_exception()};
        }
    }

    RowSink& next_;
    RowFormat format_;
    bool complete_ = false;
};

// The error a failure stands for, as reportingErrors() makes it.
Error errorOf(const std::exception_ptr& failure) {
    std::optional<Error> error;
    reportingErrors([&] { std::rethrow_exception(failure); },
                    [&](const Error& reported) { error = reported; });
    return *error;
}

std::string oneLine(std::string text) {
    std::replace(text.begin(), text.end(), '\n', ' ');
    std::replace(text.begin(), text.end(), '\r', ' ');
    return text;
}

std::string withReason(const std::string& message, const Error* error) {
    if (!error || error->reason().empty()) return oneLine(message);
    return oneLine(message + ": " + error->reason());
}

// The pass's and the save's failures, as the window program's default error
// report words them (a full stop after the message), or with the system's
// reason after it.
std::string reportText(const Error& error) {
    if (!error.reason().empty()) return withReason(error.utf8Message(), &error);
    return oneLine(errorReportText(error.message()).toStdString());
}

// Reads the first bytes: a JPEG file starts with FF D8, a bitmap with "BM".
bool kindOfContents(ByteInput& input, PictureFileKind& kind) {
    std::uint8_t head[2] = {};
    if (input.readAt(0, head, 2) != 2) return false;
    if (head[0] == 0xFF && head[1] == 0xD8)
        kind = PictureFileKind::Jpeg;
    else if (head[0] == 'B' && head[1] == 'M')
        kind = PictureFileKind::Bitmap;
    else
        return false;
    return true;
}

// The command line has no screen to ask; JPEG files decode as they do on
// any display of more than 8 bits per pixel. A FIFO or device named as
// input is read through, as other programs read one.
const OpenSettings CommandLineOpenSettings{false, NonRegularFiles::ReadWhole};

} // namespace

ConversionOutcome convertPicture(const Conversion& conversion, const MessageSink& report) {
    ConversionOutcome outcome;
    std::optional<Error> saveFailure;
    std::optional<FileInput> standardInput;
    const bool fromStandardInput = conversion.input == StandardStream;

    // The file written, handed to write: in place of the output once it is
    // complete, or to standard output once it is whole; until then it waits
    // in a temporary file, not in memory.
    const auto writeOutput = [&](const std::function<void(ByteSink&)>& write) {
        if (conversion.output != StandardStream) {
            writeFileAtomically(
                conversion.output, write, conversion.sync, [&](const std::string& backup) {
                    report(Error::interruptedSave(conversion.output, backup).utf8Message());
                });
            return;
        }
        const TemporaryFile file;
        FileSink sink(file.handle());
        write(sink);
        StreamSink out(STDOUT_FILENO);
        file.copyTo(out, sink.end());
    };

    const auto readBranch = [&](ByteInput& input, PictureFileKind kind) {
        std::optional<RowFormat> read;
        try {
            writeOutput([&](ByteSink& file) {
                const auto writer = makeWriter(conversion.format, file);
                // With threads to spare, the writer and the pass work on
                // threads of their own beside the reader, and the pass
                // takes what the three leave. Each relay is declared after
                // the sink it feeds, so that its thread stops first.
                const bool sideBySide = conversion.threads > 1;
                std::optional<RowRelay> toWriter;
                std::optional<edges::EdgePass> pass;
                std::optional<RowRelay> toPass;
                RowSink* next = writer.get();
                if (sideBySide) next = &toWriter.emplace(*next);
                if (conversion.findEdges) {
                    const edges::PassThreads threads{std::max(1, conversion.threads - 2)};
                    next = &pass.emplace(*next, conversion.depth, threads);
                    if (sideBySide) next = &toPass.emplace(*next);
                }
                Rgb24Rows rgb(*next);
                ReadSide side(rgb);
                try {
                    readPicture(input, kind, side, CommandLineOpenSettings);
                } catch (const Error& error) {
                    throw ReadFailure{error};
                }
                if (side.complete()) read = side.format();
            });
        } catch (const ReadFailure& failure) {
            throw failure.error;
        } catch (const AfterTheRead& after) {
            saveFailure = errorOf(after.failure);
            return;
        } catch (...) {
            // Creating, finishing or handing over the file.
            saveFailure = errorOf(std::current_exception());
            return;
        }
        outcome.read = read;
        outcome.written = true;
    };

    const OpenReport show = [&](const std::string& message, const Error* cause) {
        report(withReason(message, cause));
    };
    try {
        if (fromStandardInput) {
            standardInput.emplace(FileInput::standardInput());
            PictureFileKind kind;
            if (!kindOfContents(*standardInput, kind)) {
                show(std::string(NoPictureFormatMessage), nullptr);
                return outcome;
            }
            try {
                readBranch(*standardInput, kind);
            } catch (const Error& error) {
                show(std::string(ReadFailurePrefix) + error.utf8Message(), &error);
            }
        } else {
            openPicture(conversion.input, CommandLineOpenSettings, readBranch, show);
        }
    } catch (...) {
        // Standard input could not be read.
        const Error error = errorOf(std::current_exception());
        show(std::string(ReadFailurePrefix) + error.utf8Message(), &error);
        return outcome;
    }
    if (saveFailure) {
        report(reportText(*saveFailure));
        outcome.written = false;
    }
    return outcome;
}
