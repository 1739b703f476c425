#include "PictureFiles.h"

#include "BmpReader.h"
#include "BmpWriter.h"
#include "ByteInput.h"
#include "Error.h"
#include "JpegReader.h"
#include "JpegWriter.h"
#include "PngWriter.h"
#include "SaveBackup.h"

#include <new>
#include <optional>

void readPicture(ByteInput& input, PictureFileKind kind, RowSink& sink,
                 const OpenSettings& settings) {
    try {
        if (kind == PictureFileKind::Jpeg)
            readJpeg(input, sink, JpegReadOptions{settings.eightBitDisplay});
        else
            readBmp(input, sink);
    } catch (const std::bad_alloc&) {
        throw Error::outOfMemory();
    }
}

void readPictureFile(const std::string& path, PictureFileKind kind, RowSink& sink,
                     const OpenSettings& settings) {
    FileInput input(path, settings.nonRegular);
    readPicture(input, kind, sink, settings);
}

void openPicture(std::string_view path, const OpenSettings& settings, const ReadBranch& readBranch,
                 const OpenReport& report) {
    std::optional<FileInput> input;
    std::optional<Error> openFailure;
    const auto branch = [&](PictureFileKind kind) {
        try {
            if (!input && !openFailure) {
                try {
                    input.emplace(std::string(path), settings.nonRegular);
                } catch (const Error& error) {
                    openFailure = error;
                }
            }
            if (openFailure) throw *openFailure;
            readBranch(*input, kind);
        } catch (const Error& error) {
            report(std::string(ReadFailurePrefix) + error.utf8Message(), &error);
        }
    };
    const bool jpeg = pathNamesJpeg(path);
    if (jpeg) branch(PictureFileKind::Jpeg);
    const bool bitmap = pathNamesBitmap(path);
    if (bitmap) branch(PictureFileKind::Bitmap);
    if (!jpeg && !bitmap) {
        report(std::string(NoPictureFormatMessage), nullptr);
        return;
    }
    for (const std::string& backup : interruptedSaveBackups(std::string(path)))
        report(Error::interruptedSave(std::string(path), backup).utf8Message(), nullptr);
}

std::unique_ptr<RowSink> makeWriter(OutputFormat format, ByteSink& sink) {
    switch (format) {
    case OutputFormat::Jpeg:
        return std::make_unique<JpegWriter>(sink);
    case OutputFormat::Png:
        return std::make_unique<PngWriter>(sink);
    case OutputFormat::Bmp:
        break;
    }
    return std::make_unique<BmpWriter>(sink);
}
