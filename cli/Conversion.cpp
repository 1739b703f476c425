#include "Conversion.h"

#include "ByteInput.h"
#include "ByteSink.h"
#include "ConversionChain.h"
#include "Error.h"
#include "FileSink.h"

#include <exception>
#include <optional>
#include <unistd.h>

namespace {

// The error a failure stands for, as reportingErrors() makes it.
Error errorOf(const std::exception_ptr& failure) {
    std::optional<Error> error;
    reportingErrors([&] { std::rethrow_exception(failure); },
                    [&](const Error& reported) { error = reported; });
    return *error;
}

std::string withReason(const std::string& message, const Error* error) {
    if (!error || error->reason().empty()) return printable(message);
    return printable(message + ": " + error->reason());
}

// The pass's and the save's failures, as the window program's default error
// report words them (a full stop after the message), or with the system's
// reason after it.
std::string reportText(const Error& error) {
    if (!error.reason().empty()) return withReason(error.utf8Message(), &error);
    return printable(errorReportText(error.message()).toStdString());
}

// The command line has no screen to ask; JPEG files decode as they do on
// any display of more than 8 bits per pixel. A FIFO or device named as
// input is read through, as other programs read one.
const OpenSettings CommandLineOpenSettings{false, NonRegularFiles::ReadWhole};

// How one reading of the input came out.
struct BranchOutcome {
    Ending ending = Ending::Written;
    // ReadFailed, FailedAfterRead: why.
    std::optional<Error> error;
    // Written: the picture as read, when every row came; HeaderOnly: its
    // header.
    std::optional<RowFormat> read;
};

// Reads the input, its rows to the sink.
using Reader = std::function<void(ByteInput&, RowSink&)>;

// One conversion: its branches, and what they came to.
class Run {
public:
    Run(const Conversion& conversion, const MessageSink& report, const MessageSink& warn)
        : conversion_(conversion), report_(report),
          warnings_(warn ? warn : report, conversion.strict),
          // Standard input's own, once its first bytes are known.
          format_(conversion.format.value_or(conversion.input == StandardStream
                                                 ? FormatId::Bmp
                                                 : inputFormatOf(conversion.input))) {}

    Warnings& warnings() { return warnings_; }
    // The output's format, where the conversion names none.
    void keepFormat(const FileFormat& format) {
        if (!conversion_.format) format_ = format.id;
    }
    // The open's report: a message and the error behind it.
    void say(const std::string& message, const Error* cause) const {
        report_(withReason(message, cause));
    }

    // One reading of the input: its rows through a Chain into the output,
    // or only its header where there is no output.
    BranchOutcome branch(ByteInput& input, const Reader& read);
    // The one branch of an input read as that format, noted; false once the
    // conversion is to stop.
    bool readAs(ByteInput& input, const FileFormat& format) {
        // Each reader gives "Out of memory" for memory it could not have.
        return note(branch(input, [&](ByteInput& in, RowSink& sink) { format.read(in, sink); }));
    }
    // Takes a branch's outcome: a read failure is reported at once, as the
    // open reports its branches, the rest by finish(). False once the
    // conversion is to stop.
    bool note(const BranchOutcome& outcome);
    void stop() { stopped_ = true; }
    // Reports how the conversion ended.
    ConversionOutcome finish();

private:
    BranchOutcome headerOnly(ByteInput& input, const Reader& read);
    // The file written, handed to write: in place of the output once it is
    // complete, or to standard output once it is whole; until then it
    // waits in a temporary file, not in memory.
    void writeOutput(const std::function<void(ByteSink&)>& write);

    const Conversion& conversion_;
    const MessageSink& report_;
    Warnings warnings_;
    FormatId format_;
    ConversionOutcome outcome_;
    std::optional<Error> failedAfterRead_;
    bool empty_ = false;
    bool stopped_ = false;
};

BranchOutcome Run::headerOnly(ByteInput& input, const Reader& read) {
    Intake intake(nullptr, conversion_, warnings_);
    try {
        read(input, intake.entry());
    } catch (const StopReading&) {
        if (intake.side().ending() == Ending::Stopped) return {Ending::Stopped, {}, {}};
    } catch (const Error& error) {
        return {Ending::ReadFailed, error, {}};
    }
    return {Ending::HeaderOnly, {}, intake.side().format()};
}

void Run::writeOutput(const std::function<void(ByteSink&)>& write) {
    const std::string& output = conversion_.output;
    if (output != StandardStream) {
        writeFileAtomically(output, write, conversion_.sync, [&](const std::string& backup) {
            report_(Error::interruptedSave(output, backup).utf8Message());
        });
        return;
    }
    const TemporaryFile file;
    FileSink sink(file.handle());
    write(sink);
    StreamSink out(STDOUT_FILENO);
    file.copyTo(out, sink.end());
}

BranchOutcome Run::branch(ByteInput& input, const Reader& read) {
    if (conversion_.output.empty()) return headerOnly(input, read);
    // How the reading ended where it left the file as it was.
    std::optional<BranchOutcome> unwritten;
    std::optional<RowFormat> format;
    try {
        writeOutput([&](ByteSink& file) {
            Chain chain(conversion_, format_, file, warnings_);
            try {
                read(input, chain.entry());
            } catch (const StopReading&) {
                unwritten = BranchOutcome{chain.side().ending(), {}, {}};
                throw;
            } catch (const Error& error) {
                if (!chain.side().failedAfter())
                    unwritten = BranchOutcome{Ending::ReadFailed, error, {}};
                throw;
            }
            if (chain.side().complete()) format = chain.side().format();
        });
    } catch (...) {
        if (unwritten) return *unwritten;
        // The pass, the writer, or creating, finishing or handing over
        // the file.
        return {Ending::FailedAfterRead, errorOf(std::current_exception()), {}};
    }
    return {Ending::Written, {}, format};
}

bool Run::note(const BranchOutcome& outcome) {
    switch (outcome.ending) {
    case Ending::Written:
        outcome_.written = true;
        outcome_.read = outcome.read;
        break;
    case Ending::HeaderOnly:
        outcome_.read = outcome.read;
        break;
    case Ending::ReadFailed:
        say(Error::branchFailed(*outcome.error).utf8Message(), &*outcome.error);
        break;
    case Ending::FailedAfterRead:
        failedAfterRead_ = outcome.error;
        break;
    case Ending::Empty:
        empty_ = true;
        break;
    case Ending::Stopped:
        stopped_ = true;
        break;
    }
    return !stopped_;
}

ConversionOutcome Run::finish() {
    outcome_.warned = warnings_.any();
    if (stopped_) {
        report_(Error::notWrittenOnWarning().utf8Message());
        outcome_.written = false;
    } else if (failedAfterRead_) {
        report_(reportText(*failedAfterRead_));
        outcome_.written = false;
    } else if (empty_ && !outcome_.written) {
        report_(Error::nothingToWrite().utf8Message());
    }
    return outcome_;
}

// How a named file is read: as one format, the one its first bytes tell,
// else the one its name's ending decides for inputs; with none, by the
// open's rules on its name.
struct Route {
    std::optional<FileInput> input;
    // Why the file could not be opened, where it could not.
    std::optional<Error> openFailure;
    const FileFormat* format = nullptr;
    // The name names no format: the output is left to the first bytes.
    bool bytesGiveOutput = false;
};

Route routeOf(const std::string& path, Warnings& warnings) {
    Route route;
    try {
        route.input.emplace(path, CommandLineOpenSettings.nonRegular);
    } catch (const Error& error) {
        route.openFailure = error;
    }
    // What the first bytes say goes before what the name says; a file they
    // tell nothing of goes by its name.
    const FileFormat* contents = route.input ? formatOfContents(*route.input) : nullptr;
    const FileFormat* named = formatOfName(path);
    if (contents && named && contents != named &&
        !warnings.add(
            Error::readAsContents(std::string(contents->title), std::string(named->title))))
        throw StopReading{};
    if (contents || (named && named->inputByEnding)) route.format = contents ? contents : named;
    route.bytesGiveOutput = contents && !named && !pathNamesJpeg(path) && !pathNamesBitmap(path);
    return route;
}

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

FormatId inputFormatOf(const std::string& input) {
    if (const FileFormat* named = formatOfName(input)) return named->id;
    if (pathNamesJpeg(input)) return FormatId::Jpeg;
    return FormatId::Bmp;
}

ConversionOutcome convertPicture(const Conversion& conversion, const MessageSink& report,
                                 const MessageSink& warn) {
    Run run(conversion, report, warn);
    const OpenReport say = [&](const std::string& message, const Error* cause) {
        run.say(message, cause);
    };
    const ReadBranch readBranch = [&](ByteInput& input, PictureFileKind kind) {
        const BranchOutcome outcome = run.branch(input, [&](ByteInput& in, RowSink& sink) {
            readPictureRows(in, kind, sink, CommandLineOpenSettings);
        });
        // A stop ends the open: no other branch, no other message.
        if (!run.note(outcome)) throw StopReading{};
    };
    try {
        if (conversion.input == StandardStream) {
            FileInput input = FileInput::standardInput();
            if (const FileFormat* format = formatOfContents(input)) {
                run.keepFormat(*format);
                run.readAs(input, *format);
            } else {
                say(Error::noPictureFormat().utf8Message(), nullptr);
            }
        } else if (Route route = routeOf(conversion.input, run.warnings()); !route.format) {
            if (route.input)
                runOpenBranches(conversion.input, *route.input, readBranch, say);
            else
                runOpenBranches(conversion.input, CommandLineOpenSettings, readBranch, say);
        } else if (route.openFailure) {
            say(Error::branchFailed(*route.openFailure).utf8Message(), &*route.openFailure);
        } else {
            if (route.bytesGiveOutput) run.keepFormat(*route.format);
            // As the open does after its branches.
            if (run.readAs(*route.input, *route.format))
                for (const std::string& message : interruptedSaveMessages(conversion.input))
                    report(message);
        }
    } catch (const StopReading&) {
        run.stop();
    } catch (...) {
        // The input's first bytes could not be read.
        const Error error = errorOf(std::current_exception());
        say(Error::branchFailed(error).utf8Message(), &error);
    }
    return run.finish();
}
