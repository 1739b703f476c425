#include "Conversion.h"

#include "ByteInput.h"
#include "ByteSink.h"
#include "EdgePass.h"
#include "Error.h"
#include "FileSink.h"
#include "Orientation.h"
#include "RowRelay.h"
#include "SaveBackup.h"

#include <algorithm>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <unistd.h>
#include <vector>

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

// A picture without pixels, on its way out past the file being written,
// which is then left as it was.
struct EmptyPicture {};

// The header is read and nothing more is wanted of the reader.
struct HeaderRead {};

// A warning in a strict conversion, on its way out past the file being
// written, which is then left as it was, and past the open's branches.
struct StrictStop {};

// Each kind of warning the readers give, reported once for the picture.
class Warnings {
public:
    Warnings(const MessageSink& report, bool strict) : report_(report), strict_(strict) {}
    void add(const Error& warning) {
        if (std::find(seen_.begin(), seen_.end(), warning.utf8Message()) == seen_.end()) {
            seen_.push_back(warning.utf8Message());
            report_(printable(warning.utf8Message()));
        }
        if (strict_) throw StrictStop{};
    }
    bool any() const { return !seen_.empty(); }

private:
    const MessageSink& report_;
    bool strict_;
    std::vector<std::string> seen_;
};

// Passes the rows on; what the sinks after it throw leaves as AfterTheRead.
// Notes the format read and whether every row came; leaves the metadata
// behind when it is not to be kept, and stops the reader after the header
// when there is nothing to write.
class ReadSide : public RowSink {
public:
    // The output's format, for what it is given of the metadata; none when
    // nothing is written. A part left out is a warning.
    ReadSide(RowSink* next, bool keepMetadata, Warnings& warnings,
             std::optional<OutputFormat> output = std::nullopt)
        : next_(next), keepMetadata_(keepMetadata), warnings_(warnings), output_(output) {}
    void start(const RowFormat& given) override {
        format_ = given;
        if (!keepMetadata_) format_.metadata = nullptr;
        if (format_.metadata && next_ && output_)
            format_.metadata = metadataFor(*output_, *format_.metadata,
                                           [&](const Error& leftOut) { warnings_.add(leftOut); });
        if (!next_) throw HeaderRead{};
        if (format_.isEmpty()) throw EmptyPicture{};
        forward([&] { next_->start(format_); });
    }
    void putRows(int y, int count, const std::uint8_t* const* rows) override {
        forward([&] { next_->putRows(y, count, rows); });
    }
    void finish() override {
        forward([&] { next_->finish(); });
        complete_ = true;
    }
    std::uint64_t memoryFor(const RowFormat& format) const override {
        return next_ ? next_->memoryFor(format) : 0;
    }
    void warn(const Error& warning) override { warnings_.add(warning); }
    std::uint8_t* placeOfRow(int y) override { return next_ ? next_->placeOfRow(y) : nullptr; }
    bool canStartOver() const override { return next_ && next_->canStartOver(); }
    void startOver() override {
        forward([&] { next_->startOver(); });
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

    RowSink* next_;
    bool keepMetadata_;
    Warnings& warnings_;
    std::optional<OutputFormat> output_;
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

std::string oneLine(const std::string& text) {
    return printable(text);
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

// The command line has no screen to ask; JPEG files decode as they do on
// any display of more than 8 bits per pixel. A FIFO or device named as
// input is read through, as other programs read one.
const OpenSettings CommandLineOpenSettings{false, NonRegularFiles::ReadWhole};

} // namespace

std::string printable(const std::string& text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // C1 controls as UTF-8 encodes them (U+0080 to U+009F) move a
        // terminal's cursor too.
        const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                        static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                        static_cast<unsigned char>(text[i + 1]) <= 0x9F;
        if (c >= 0x20 && c != 0x7F && !c1) {
            shown += char(c);
            continue;
        }
        static constexpr char Digits[] = "0123456789abcdef";
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t') {
            shown += "\\t";
        } else {
            const auto code = c1 ? static_cast<unsigned char>(text[++i]) : c;
            shown += c1 ? "\\u00" : "\\x";
            shown += Digits[code >> 4];
            shown += Digits[code & 15];
        }
    }
    return shown;
}

OutputFormat inputFormatOf(const std::string& input) {
    if (const FileFormat* named = formatOfName(input)) return named->id;
    if (pathNamesJpeg(input)) return OutputFormat::Jpeg;
    return OutputFormat::Bmp;
}

ConversionOutcome convertPicture(const Conversion& conversion, const MessageSink& report,
                                 const MessageSink& warn) {
    ConversionOutcome outcome;
    std::optional<Error> saveFailure;
    bool empty = false;
    bool stopped = false;
    Warnings warnings(warn ? warn : report, conversion.strict);
    std::optional<FileInput> standardInput;
    const bool fromStandardInput = conversion.input == StandardStream;
    const bool headerOnly = conversion.output.empty();
    // Standard input's own, once its first bytes are known.
    OutputFormat outputFormat = conversion.format.value_or(
        fromStandardInput ? OutputFormat::Bmp : inputFormatOf(conversion.input));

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

    // One reading of the input, its rows through the pass into the writer.
    using Reader = std::function<void(ByteInput&, RowSink&)>;
    const auto readWith = [&](ByteInput& input, const Reader& read) {
        // Turned before the metadata is left behind, which it reads.
        const auto readUpright = [&](RowSink& side) {
            if (!conversion.autorotate) return read(input, side);
            UprightRows upright(side);
            read(input, upright);
        };
        if (headerOnly) {
            ReadSide side(nullptr, conversion.keepMetadata, warnings);
            try {
                readUpright(side);
            } catch (const HeaderRead&) {
            }
            outcome.read = side.format();
            return;
        }
        std::optional<RowFormat> format;
        try {
            writeOutput([&](ByteSink& file) {
                // With threads to spare, the writer and the pass work on
                // threads of their own beside the reader, and the pass
                // takes what the three leave; the writer can then start
                // over, so that the pass need not hold back rows it may
                // have to change (EdgePass.h). Each relay is declared after
                // the sink it feeds, so that its thread stops first.
                const bool sideBySide = conversion.threads > 1;
                std::unique_ptr<RowSink> writer;
                if (sideBySide)
                    writer = std::make_unique<RestartableWriter>(outputFormat, file,
                                                                 conversion.writeSettings);
                else
                    writer = makeWriter(outputFormat, file, conversion.writeSettings);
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
                ReadSide side(&rgb, conversion.keepMetadata, warnings, conversion.format);
                try {
                    readUpright(side);
                } catch (const Error& error) {
                    throw ReadFailure{error};
                }
                if (side.complete()) format = side.format();
            });
        } catch (const ReadFailure& failure) {
            throw failure.error;
        } catch (const EmptyPicture&) {
            empty = true;
            return;
        } catch (const StrictStop&) {
            // Past the open's other branch too.
            throw;
        } catch (const AfterTheRead& after) {
            saveFailure = errorOf(after.failure);
            return;
        } catch (...) {
            // Creating, finishing or handing over the file.
            saveFailure = errorOf(std::current_exception());
            return;
        }
        outcome.read = format;
        outcome.written = true;
    };
    const auto readBranch = [&](ByteInput& input, PictureFileKind kind) {
        readWith(input, [&](ByteInput& in, RowSink& sink) {
            readPicture(in, kind, sink, CommandLineOpenSettings);
        });
    };
    const auto readAs = [&](ByteInput& input, const FileFormat& format) {
        try {
            readWith(input, [&](ByteInput& in, RowSink& sink) {
                try {
                    format.read(in, sink);
                } catch (const std::bad_alloc&) {
                    throw Error::outOfMemory();
                }
            });
        } catch (const Error& error) {
            report(withReason(Error::branchFailed(error).utf8Message(), &error));
        }
    };

    const OpenReport show = [&](const std::string& message, const Error* cause) {
        report(withReason(message, cause));
    };
    const FileFormat* named = formatOfName(conversion.input);
    try {
        if (fromStandardInput) {
            standardInput.emplace(FileInput::standardInput());
            const FileFormat* format = formatOfContents(*standardInput);
            if (!format) {
                show(Error::noPictureFormat().utf8Message(), nullptr);
                return outcome;
            }
            if (!conversion.format) outputFormat = format->id;
            readAs(*standardInput, *format);
        } else {
            std::optional<FileInput> input;
            std::optional<Error> openFailure;
            try {
                input.emplace(conversion.input, CommandLineOpenSettings.nonRegular);
            } catch (const Error& error) {
                openFailure = error;
            }
            // What the first bytes say goes before what the name says; a
            // file they tell nothing of goes by its name.
            const FileFormat* contents = input ? formatOfContents(*input) : nullptr;
            if (contents && named && contents != named)
                warnings.add(
                    Error::readAsContents(std::string(contents->title), std::string(named->title)));
            const FileFormat* format = contents ? contents : named;
            // A name that names no format leaves the output to the bytes.
            if (!conversion.format && contents && !named && !pathNamesJpeg(conversion.input) &&
                !pathNamesBitmap(conversion.input))
                outputFormat = contents->id;
            if (format && (contents || format->inputByEnding)) {
                if (openFailure) {
                    show(Error::branchFailed(*openFailure).utf8Message(), &*openFailure);
                    return outcome;
                }
                readAs(*input, *format);
                // As the open does after its branches.
                for (const std::string& backup : interruptedSaveBackups(conversion.input))
                    report(Error::interruptedSave(conversion.input, backup).utf8Message());
            } else if (input) {
                openPicture(conversion.input, *input, readBranch, show);
            } else {
                openPicture(conversion.input, CommandLineOpenSettings, readBranch, show);
            }
        }
    } catch (const StrictStop&) {
        stopped = true;
    } catch (...) {
        // Standard input could not be read.
        const Error error = errorOf(std::current_exception());
        show(Error::branchFailed(error).utf8Message(), &error);
        return outcome;
    }
    outcome.warned = warnings.any();
    if (stopped) {
        report(Error::notWrittenOnWarning().utf8Message());
        outcome.written = false;
    } else if (saveFailure) {
        report(reportText(*saveFailure));
        outcome.written = false;
    } else if (empty && !outcome.written) {
        report(Error::nothingToWrite().utf8Message());
    }
    return outcome;
}
