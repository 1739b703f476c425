// libFuzzer target: the whole open operation, without a window, on a file.
//
// The first input byte picks the name the rest of the input is written
// under, in a temporary folder, so the JPEG branch, the bitmap branch, both
// and neither all run, and folder names take part in the path rules as
// they do for the user. The source picture going in is a small picture of
// known pixels. After the open:
//   - the messages are exactly those the branches' own reads call for;
//   - the source is the picture the last successful branch read, or, when
//     every branch that ran failed, still the very picture it was, pixels,
//     depth and palette unchanged.
#include "Error.h"
#include "OpenPicture.h"
#include "Picture.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace {

// Each a name the user could pick; the folders show that the whole path is
// searched, and the mixed-case names that the search is case-sensitive.
constexpr std::array<const char*, 14> Names = {
    "x.jpg",      "x.bmp",          "x.jpg.bmp",       "x.JPEG",       "x.txt",
    "x.Jpg",      "x.BMP",          "x.jpeg",          "x.JPG",        "x.Bmp",
    "x.bmp.jpeg", "pics.jpg/x.txt", "scans.bmp/x.jpg", "old.JPG/x.BMP"};

const QString BranchFailurePrefix =
    QStringLiteral("Please use valid pictures with valid filenames ");
const QString FormatMessage = QStringLiteral("Please open a valid bitmap .BMP or .JPEG /JPG file");

const QTemporaryDir& folder() {
    // No dot in the folder's own name, so only the chosen name can match.
    static const QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/vfe-fuzz-open-XXXXXX"));
    if (!dir.isValid()) std::abort();
    return dir;
}

Picture startingPicture() {
    Picture picture(3, 2, 24);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            picture.setPixel(x, y, ColorValue(0x102030u * std::uint32_t(1 + x + 3 * y)));
    return picture;
}

bool samePicture(const Picture& a, const Picture& b) {
    return a.width() == b.width() && a.height() == b.height() &&
           a.bitsPerPixel() == b.bitsPerPixel() && a.palette() == b.palette() &&
           a.image() == b.image();
}

[[noreturn]] void finding(const char* what) {
    std::fprintf(stderr, "fuzz_open: %s\n", what);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const QString name = QString::fromLatin1(Names[data[0] % Names.size()]);
    const QString path = folder().filePath(name);
    QDir().mkpath(QFileInfo(path).absolutePath());
    {
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            finding("cannot write the input");
        if (size > 1 && file.write(reinterpret_cast<const char*>(data + 1), qint64(size - 1)) !=
                            qint64(size - 1))
            finding("cannot write the input");
    }

    // What the branches' own reads call for.
    const OpenSettings settings{(data[0] & 0x80) != 0};
    const Picture before = startingPicture();
    std::optional<Picture> expected;
    QStringList expectedMessages;
    const bool jpeg = pathNamesJpeg(path), bitmap = pathNamesBitmap(path);
    for (const auto& [runs, kind] :
         {std::pair{jpeg, PictureFileKind::Jpeg}, std::pair{bitmap, PictureFileKind::Bitmap}}) {
        if (!runs) continue;
        try {
            expected = readPictureFile(path, kind, settings);
        } catch (const Error& error) {
            expectedMessages << BranchFailurePrefix + error.message();
        }
    }
    if (!jpeg && !bitmap) expectedMessages << FormatMessage;

    Picture source = before;
    QStringList messages;
    openPicture(path, source, settings, [&](const QString& m) { messages << m; });

    if (messages != expectedMessages) finding("messages differ from the branches' reads");
    if (expected) {
        if (!samePicture(source, *expected)) finding("source is not the picture last read");
    } else {
        if (!source.sharesPixelsWith(before) || !samePicture(source, before) ||
            !samePicture(before, startingPicture()))
            finding("a failed open changed the source picture");
    }
    return 0;
}
