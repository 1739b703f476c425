/*
 * Ties the picture formats to their readers and writers, and runs the attempts to open a file. One
 * table describes each format; the lookups by name, word or contents search it in order and the
 * first match wins, and writers are made through it. Opening by path goes a different way: the
 * path's name picks the JPEG or bitmap branch, and failures are reported as messages instead of
 * ending the run. RestartableWriter passes rows to a writer from the table and can replace it with
 * a new one when the output has to begin again.
 */
#include "PictureFiles.h"

#include "BmpReader.h"
#include "BmpWriter.h"
#include "ByteInput.h"
#include "Error.h"
#include "JpegReader.h"
#include "JpegWriter.h"
#include "PngReader.h"
#include "PngWriter.h"
#include "SaveBackup.h"
#include "TiffReader.h"
#include "TiffWriter.h"
#include "WebpReader.h"
#include "WebpWriter.h"

#include <optional>

// Knows two kinds only: whatever isn't Jpeg is read as a bitmap. The settings' eightBitDisplay
// reaches the JPEG reader alone.
void readPictureRows(ByteInput& input, PictureFileKind kind, RowSink& sink,
                     const OpenSettings& settings) {
    // Each reader gives "Out of memory" for memory it could not have.
    if (kind == PictureFileKind::Jpeg)
        readJpeg(input, sink, JpegReadOptions{settings.eightBitDisplay});
    else
        readBmp(input, sink);
}

void readPictureFileRows(const std::string& path, PictureFileKind kind, RowSink& sink,
                         const OpenSettings& settings) {
    FileInput input(path, settings.nonRegular);
    readPictureRows(input, kind, sink, settings);
}

namespace {

// The open's branches, on the input opened() gives when the first of them
// runs (or the Error it throws).
void runBranches(std::string_view path, const std::function<ByteInput&()>& opened,
                 const ReadBranch& readBranch, const OpenReport& report) {
    // An Error from opening or from reading ends this branch only and is passed to report, so the
    // next branch still runs. Other exceptions go through to the caller.
    const auto branch = [&](PictureFileKind kind) {
        try {
            readBranch(opened(), kind);
        } catch (const Error& error) {
            report(Error::branchFailed(error).utf8Message(), &error);
        }
    };
    const bool jpeg = pathNamesJpeg(path);
    if (jpeg) branch(PictureFileKind::Jpeg);
    const bool bitmap = pathNamesBitmap(path);
    if (bitmap) branch(PictureFileKind::Bitmap);
    // A name that fits neither kind is reported without opened() being called, so the file isn't
    // touched, and interrupted saves aren't looked for.
    if (!jpeg && !bitmap) {
        report(Error::noPictureFormat().utf8Message(), nullptr);
        return;
    }
    for (const std::string& message : interruptedSaveMessages(path))
        report(message, nullptr);
}

} // namespace

std::vector<std::string> interruptedSaveMessages(std::string_view path) {
    std::vector<std::string> messages;
    for (const std::string& backup : interruptedSaveBackups(std::string(path)))
        messages.push_back(Error::interruptedSave(std::string(path), backup).utf8Message());
    return messages;
}

void runOpenBranches(std::string_view path, const OpenSettings& settings,
                     const ReadBranch& readBranch, const OpenReport& report) {
    // At most one of these two is ever set. The input is opened when a branch first asks for it
    // and shared by the branches after; a failure is kept and thrown again for each, so the file
    // isn't tried twice. The input closes when this function returns, so readBranch must not keep
    // the reference.
    std::optional<FileInput> input;
    std::optional<Error> openFailure;
    const auto opened = [&]() -> ByteInput& {
        if (!input && !openFailure) {
            try {
                input.emplace(std::string(path), settings.nonRegular);
            } catch (const Error& error) {
                openFailure = error;
            }
        }
        if (openFailure) throw *openFailure;
        return *input;
    };
    runBranches(path, opened, readBranch, report);
}

void runOpenBranches(std::string_view path, ByteInput& input, const ReadBranch& readBranch,
                     const OpenReport& report) {
    runBranches(
        path, [&]() -> ByteInput& { return input; }, readBranch, report);
}

namespace {

std::unique_ptr<RowSink> bmpWriter(ByteSink& sink, const WriteSettings&) {
    return std::make_unique<BmpWriter>(sink);
}
std::unique_ptr<RowSink> jpegWriter(ByteSink& sink, const WriteSettings& settings) {
    return std::make_unique<JpegWriter>(sink, settings.jpeg);
}
std::unique_ptr<RowSink> pngWriter(ByteSink& sink, const WriteSettings&) {
    return std::make_unique<PngWriter>(sink);
}
std::unique_ptr<RowSink> tiffWriter(ByteSink& sink, const WriteSettings&) {
    return std::make_unique<TiffWriter>(sink);
}
std::unique_ptr<RowSink> webpWriter(ByteSink& sink, const WriteSettings& settings) {
    return std::make_unique<WebpWriter>(sink, settings.webpQuality);
}
// Gives readJpeg, which can also take options, the two-argument form the table holds.
void readJpegFile(ByteInput& input, RowSink& sink) {
    readJpeg(input, sink);
}

// Folds ASCII letters only, whatever the locale.
char lower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Only text is folded, so end must be given in lower case: "A.JPG" matches ".jpg", but nothing
// with a letter would match ".JPG".
bool endsWithFolded(std::string_view text, std::string_view end) {
    if (text.size() < end.size()) return false;
    const std::string_view tail = text.substr(text.size() - end.size());
    for (std::size_t i = 0; i < end.size(); ++i)
        if (lower(tail[i]) != end[i]) return false;
    return true;
}

} // namespace

// The entries are filled by position, so their values must follow the order of FileFormat's
// fields. Endings must be in lower case with their dot, for endsWithFolded(). In the first bytes a
// dot stands for any byte, as in "RIFF....WEBP", where the four dots skip the file's length. The
// sv suffix keeps the zero bytes of the TIFF marks: without it "MM\0*" would end after "MM".
const std::vector<FileFormat>& fileFormats() {
    using namespace std::string_view_literals;
    // Built once and kept until the program ends, so the pointers and references the lookups
    // return stay valid.
    static const std::vector<FileFormat> formats{
        {FormatId::Bmp,
         "BMP",
         {"bmp"},
         {".bmp"},
         {"BM"},
         false,
         readBmp,
         bmpWriter,
         {false, false, true},
         std::nullopt,
         "an uncompressed 24-bit Windows bitmap"},
        {FormatId::Jpeg,
         "JPEG",
         {"jpeg", "jpg"},
         {".jpg", ".jpeg"},
         {"\xFF\xD8"sv},
         false,
         readJpegFile,
         jpegWriter,
         {true, true, true, true, true, true, false},
         MetadataCarrier::Jpeg,
         "a JPEG, lossy"},
        {FormatId::Png,
         "PNG",
         {"png"},
         {".png"},
         {"\x89PNG\r\n\x1A\n"sv},
         true,
         readPng,
         pngWriter,
         {true, true, true, true, false, true, true},
         MetadataCarrier::Png,
         "a PNG, lossless"},
        {FormatId::Tiff,
         "TIFF",
         {"tiff", "tif"},
         {".tif", ".tiff"},
         {"II*\0"sv, "MM\0*"sv, "II+\0"sv, "MM\0+"sv},
         true,
         readTiff,
         tiffWriter,
         {true, true, true, true, true, false, false},
         MetadataCarrier::Tiff,
         "a TIFF, lossless (Deflate)"},
        {FormatId::Webp,
         "WebP",
         {"webp"},
         {".webp"},
         {"RIFF....WEBP"},
         true,
         readWebp,
         webpWriter,
         {true, true, false, true},
         MetadataCarrier::Webp,
         "a WebP (lossless unless --quality)"},
    };
    return formats;
}

const FileFormat& fileFormat(FormatId format) {
    for (const FileFormat& f : fileFormats())
        if (f.id == format) return f;
    // An id that isn't in the table gives the first entry, BMP, so the order of the table matters
    // here too.
    return fileFormats().front();
}

const FileFormat* formatOfName(std::string_view name) {
    for (const FileFormat& f : fileFormats())
        for (const std::string_view ending : f.endings)
            if (endsWithFolded(name, ending)) return &f;
    return nullptr;
}

// The match is exact, unlike that of names: "png" is found, "PNG" is not.
const FileFormat* formatOfWord(std::string_view word) {
    for (const FileFormat& f : fileFormats())
        for (const std::string_view w : f.words)
            if (w == word) return &f;
    return nullptr;
}

const FileFormat* formatOfContents(ByteInput& input) {
    // Twelve bytes are enough for the longest mark in the table, WebP's. A mark added there must
    // not be longer.
    char head[12] = {};
    const std::size_t got = input.readAt(0, head, sizeof head);
    const auto startsSo = [&](std::string_view start) {
        // A file shorter than the mark can't match it; without this test the zeros head is filled
        // with could pass for bytes of the file.
        if (got < start.size()) return false;
        for (std::size_t i = 0; i < start.size(); ++i)
            if (start[i] != '.' && start[i] != head[i]) return false;
        return true;
    };
    for (const FileFormat& f : fileFormats())
        for (const std::string_view start : f.firstBytes)
            if (startsSo(start)) return &f;
    return nullptr;
}

std::shared_ptr<const PictureMetadata> metadataFor(FormatId format, const PictureMetadata& metadata,
                                                   const MetadataLeftOut& leftOut) {
    const std::optional<MetadataCarrier> carrier = fileFormat(format).carrier;
    // BMP is the entry without a carrier. Whichever way is taken, a null result means there is
    // nothing to write.
    if (!carrier) {
        // A bitmap holds the resolution alone, which needs no checking.
        auto m = std::make_shared<PictureMetadata>();
        m->unit = metadata.unit;
        m->xResolution = metadata.xResolution;
        m->yResolution = metadata.yResolution;
        return m->isEmpty() ? nullptr : m;
    }
    auto m = std::make_shared<PictureMetadata>(outgoingMetadata(metadata, *carrier, leftOut));
    return m->isEmpty() ? nullptr : m;
}

std::unique_ptr<RowSink> makeWriter(FormatId format, ByteSink& sink,
                                    const WriteSettings& settings) {
    return fileFormat(format).makeWriter(sink, settings);
}

// The first writer is made from the parameters, not the members, so it doesn't depend on the order
// in which the members are declared.
RestartableWriter::RestartableWriter(FormatId format, ByteSink& sink, const WriteSettings& settings)
    : outputFormat_(format), sink_(sink), settings_(settings),
      writer_(makeWriter(format, sink, settings)) {}

RestartableWriter::~RestartableWriter() = default;

void RestartableWriter::start(const RowFormat& format) {
    // Kept for startOver(), which has to start the new writer with the same format.
    format_ = format;
    writer_->start(format);
}

void RestartableWriter::putRows(int y, int count, const std::uint8_t* const* rows) {
    writer_->putRows(y, count, rows);
}

void RestartableWriter::finish() {
    writer_->finish();
}

std::uint64_t RestartableWriter::memoryFor(const RowFormat& format) const {
    return writer_->memoryFor(format);
}

bool RestartableWriter::takesSpans(const RowFormat& format) const {
    return writer_->takesSpans(format);
}

void RestartableWriter::putSpan(const RowSpan& span) {
    writer_->putSpan(span);
}

// The sink alone decides, since a new writer can be made at any time.
bool RestartableWriter::canStartOver() const {
    return sink_.canStartOver();
}

// Replaces the writer and starts the new one with the format last given to start(). The caller
// therefore hands over the rows again from the first, without another start().
void RestartableWriter::startOver() {
    // The writer before goes first: what it leaves in the file goes with
    // the rest.
    writer_.reset();
    sink_.startOver();
    writer_ = makeWriter(outputFormat_, sink_, settings_);
    writer_->start(format_);
}
