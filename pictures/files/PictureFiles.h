// Picture files, the same for the window program and findedges: the open's
// rules and messages, reading a file as JPEG or bitmap into a row sink, and
// the writers by format. Nothing here needs a picture in memory: the rows
// go wherever the caller's sink takes them.
//
// The open: a path's characters decide how it is read. A case-sensitive
// search over the whole path, folders included, for ".jpg", ".JPG",
// ".jpeg" or ".JPEG" runs the JPEG branch, then one for ".bmp" or ".BMP"
// runs the bitmap branch; both run when both match, and a path with none
// gets the format message (Error::noPictureFormat()). A branch that fails
// is reported as Error::branchFailed() of its error ("Please use valid
// pictures with valid filenames " followed by its error's message), and the
// next one runs.
#pragma once

#include "ByteInput.h"
#include "JpegWriter.h"
#include "OutgoingMetadata.h"
#include "PicturePaths.h"
#include "Rows.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class ByteSink;
class Error;

enum class PictureFileKind { Jpeg, Bitmap };

struct OpenSettings {
    // 8 bits per pixel or fewer on the screen: JPEG files then decode to
    // Indexed8 rows. Decided once at program start.
    bool eightBitDisplay = false;
    // A name that is not a regular file (a FIFO, a device) is refused with
    // "Cannot open file <path>" at once, or read through like any stream
    // (the command line, where `findedges fifo.bmp` means to read the pipe).
    NonRegularFiles nonRegular = NonRegularFiles::Refuse;
};

// Reads the input as the given kind, its rows to sink, as the open's branch
// does. Throws Error: the reader's own messages, "Out of memory", and
// whatever the sink throws.
void readPictureRows(ByteInput& input, PictureFileKind kind, RowSink& sink,
                     const OpenSettings& settings);
// The same for a file, named by the system's bytes; also throws "Cannot
// open file <path>".
void readPictureFileRows(const std::string& path, PictureFileKind kind, RowSink& sink,
                         const OpenSettings& settings);

// The open on a chosen path: the file is opened once, when the first
// branch the path names runs, and readBranch(input, kind) runs for each
// branch, in order, on that one input; an Error it throws, or the failure
// to open the file, goes to report as the branch's message, with the
// error; a path that names neither format gets the format message, without
// one, and is not opened. After the branches, each of
// interruptedSaveMessages(path) goes to report, without an error. Anything
// else readBranch throws passes on.
using OpenReport = std::function<void(const std::string& message, const Error* cause)>;
using ReadBranch = std::function<void(ByteInput& input, PictureFileKind kind)>;
void runOpenBranches(std::string_view path, const OpenSettings& settings,
                     const ReadBranch& readBranch, const OpenReport& report);
// The same on the file of that path, opened already.
void runOpenBranches(std::string_view path, ByteInput& input, const ReadBranch& readBranch,
                     const OpenReport& report);

// Error::interruptedSave()'s message for each backup beside the file at
// path that may hold its contents from before an interrupted save
// (SaveBackup.h), as the open reports them after reading it.
std::vector<std::string> interruptedSaveMessages(std::string_view path);

// The formats of picture files findedges reads and writes.
enum class FormatId { Bmp, Jpeg, Png, Tiff, Webp };

struct WriteSettings {
    // JPEG: the quality, chroma subsampling and coding; the window
    // program's unless told.
    JpegOptions jpeg;
    // WebP: 1 to 99 for a lossy file of that quality, 100 for a lossless
    // one.
    int webpQuality = 100;
};

// What a file of a format carries of a photo's metadata (PictureMetadata).
struct MetadataKinds {
    bool exif = false;
    bool icc = false;
    bool resolution = false;
    bool xmp = false;
    bool iptc = false;
    // The comment among the texts (PictureMetadata::CommentKeyword).
    bool comment = false;
    // The other texts.
    bool texts = false;
};

// One format, all that the command line knows of it.
struct FileFormat {
    FormatId id;
    // As the messages name it ("JPEG").
    std::string_view title;
    // The words --format takes for it, the first its name.
    std::vector<std::string_view> words;
    // The endings of names of its files, lower case, the first the one a
    // batch output gets.
    std::vector<std::string_view> endings;
    // How its files start; a '.' stands for any byte.
    std::vector<std::string_view> firstBytes;
    // An input whose name ends so is read as this format; other names go by
    // the open's rules (BMP, JPEG).
    bool inputByEnding = false;
    void (*read)(ByteInput& input, RowSink& sink);
    std::unique_ptr<RowSink> (*makeWriter)(ByteSink& sink, const WriteSettings& settings);
    MetadataKinds carries;
    // How outgoingMetadata() makes the metadata sound for it; none for a
    // format that holds the resolution alone.
    std::optional<MetadataCarrier> carrier;
    // What it is, for --help.
    std::string_view description;
};

// Every format, in the order --help lists them: BMP, JPEG, PNG, TIFF, WebP.
const std::vector<FileFormat>& fileFormats();
const FileFormat& fileFormat(FormatId format);
// The format a name's ending gives, in any letter case; null for none.
const FileFormat* formatOfName(std::string_view name);
// The format a --format word names; null for none.
const FileFormat* formatOfWord(std::string_view word);
// The format the first bytes of the input tell; null for none.
const FileFormat* formatOfContents(ByteInput& input);

// What a file of that format is given of the metadata (OutgoingMetadata.h),
// each part left out for being unsound or too large told to leftOut; null
// for a format that carries none of it or when nothing is left.
std::shared_ptr<const PictureMetadata> metadataFor(FormatId format, const PictureMetadata& metadata,
                                                   const MetadataLeftOut& leftOut);

// A writer of that format into sink: an uncompressed 24-bit bitmap, a
// baseline JPEG (quality 90 unless told), a PNG, a TIFF or a WebP (lossless
// unless told). Each takes Rgb24 rows.
std::unique_ptr<RowSink> makeWriter(FormatId format, ByteSink& sink,
                                    const WriteSettings& settings = {});

// What a file of that format is given of the metadata (OutgoingMetadata.h),
// each part left out for being unsound or too large told to leftOut; null
// for a format that carries none of it or when nothing is left.
std::shared_ptr<const PictureMetadata> metadataFor(FormatId format, const PictureMetadata& metadata,
                                                   const MetadataLeftOut& leftOut);

// A writer of that format into sink that can start over where sink can
// (a file, not a pipe): it then empties the file and takes the rows again
// with a writer made anew, so that a source may hand over rows before they
// are sure to be final and hand them over again if they were not.
class RestartableWriter : public RowSink {
public:
    RestartableWriter(FormatId format, ByteSink& sink, const WriteSettings& settings = {});
    ~RestartableWriter() override;

    void start(const RowFormat& format) override;
    void putRows(int y, int count, const std::uint8_t* const* rows) override;
    void finish() override;
    std::uint64_t memoryFor(const RowFormat& format) const override;
    bool canStartOver() const override;
    void startOver() override;
    bool takesSpans(const RowFormat& format) const override;
    void putSpan(const RowSpan& span) override;

private:
    FormatId outputFormat_;
    ByteSink& sink_;
    WriteSettings settings_;
    std::unique_ptr<RowSink> writer_;
    RowFormat format_;
};
