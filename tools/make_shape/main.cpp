// make_shape: renders the displayed site address as a line of bold lettering
// and writes it as the splash window's stored shape (a Mask2 value of
// one-pixel-high rectangles inside the lettering band of the splash).
//
// It runs at development time; its output is committed, so the program and
// its tests never depend on fonts being installed. The font is loaded from
// a file rather than picked by family name, so the same text always gives
// the same shape.
//
//   make_shape [--font FILE] [--preview PNG] TEXT OUTPUT
#include "AtomicFileWrite.h"
#include "ByteSink.h"
#include "Error.h"
#include "Mask2.h"
#include "WindowRegion.h"

#include <QCommandLineParser>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <vector>

namespace {

// The band of the splash window the lettering fills, right and bottom
// exclusive.
constexpr RegionRect lettering{14, 28, 617, 64};
// Size of the splash window's client area, for the preview.
constexpr int splashWidth = 756;
constexpr int splashHeight = 341;

const char* const defaultFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";

// The text's outline, stretched so its ink fills the band exactly.
QPainterPath letteringPath(const QString& family, const QString& text) {
    QFont font(family);
    font.setBold(true);
    font.setPixelSize(400); // large, so hinting does not bend the outline
    QPainterPath path;
    path.addText(0, 0, font, text);
    const QRectF ink = path.boundingRect();
    const int w = lettering.right - lettering.left;
    const int h = lettering.bottom - lettering.top;
    QTransform t;
    t.scale(w / ink.width(), h / ink.height());
    t.translate(-ink.left(), -ink.top());
    return t.map(path);
}

// Pixels whose coverage is at least half are inside; each run of inside
// pixels in a row becomes a one-pixel-high rectangle.
std::vector<RegionRect> rasterise(const QPainterPath& path) {
    const int w = lettering.right - lettering.left;
    const int h = lettering.bottom - lettering.top;
    QImage coverage(w, h, QImage::Format_Grayscale8);
    coverage.fill(0);
    {
        QPainter p(&coverage);
        p.setRenderHint(QPainter::Antialiasing);
        p.fillPath(path, Qt::white);
    }
    std::vector<RegionRect> rects;
    for (int y = 0; y < h; ++y) {
        const uchar* row = coverage.constScanLine(y);
        for (int x = 0; x < w;) {
            if (row[x] < 128) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < w && row[x] >= 128)
                ++x;
            rects.push_back({lettering.left + start, lettering.top + y, lettering.left + x,
                             lettering.top + y + 1});
        }
    }
    return rects;
}

bool writePreview(const WindowRegion& region, const QString& path) {
    QImage image(splashWidth, splashHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (const RegionRect& r : region.rects())
        p.fillRect(QRect(r.left, r.top, r.right - r.left, r.bottom - r.top), Qt::red);
    p.end();
    return image.save(path);
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription("Renders TEXT as the splash shape and writes it to OUTPUT.");
    parser.addHelpOption();
    const QCommandLineOption fontOption("font", "Font file of the bold lettering.", "file",
                                        defaultFont);
    const QCommandLineOption previewOption("preview", "Also draw the shape into a PNG file.",
                                           "png");
    parser.addOption(fontOption);
    parser.addOption(previewOption);
    parser.addPositionalArgument("text", "The site address as shown to the user.");
    parser.addPositionalArgument("output", "The Mask2 file to write.");
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    if (args.size() != 2 || args[0].isEmpty()) parser.showHelp(2);

    const int id = QFontDatabase::addApplicationFont(parser.value(fontOption));
    const QStringList families = QFontDatabase::applicationFontFamilies(id);
    if (id < 0 || families.isEmpty()) {
        err << "make_shape: cannot load font " << parser.value(fontOption) << '\n';
        return 1;
    }

    const WindowRegion region(rasterise(letteringPath(families.front(), args[0])));
    const RegionRect b = region.bounds();
    if (region.isEmpty() || b.left < lettering.left || b.top < lettering.top ||
        b.right > lettering.right || b.bottom > lettering.bottom) {
        err << "make_shape: the lettering does not fit the band\n";
        return 1;
    }

    try {
        writeFileAtomically(args[1], [&](ByteSink& sink) { writeMask2(sink, &region); });
    } catch (const Error&) {
        err << "make_shape: cannot create " << args[1] << '\n';
        return 1;
    }

    if (parser.isSet(previewOption) && !writePreview(region, parser.value(previewOption))) {
        err << "make_shape: cannot write " << parser.value(previewOption) << '\n';
        return 1;
    }
    QTextStream(stdout) << region.rects().size() << " rectangles, bounds (" << b.left << ", "
                        << b.top << ", " << b.right << ", " << b.bottom << "), "
                        << 4 + region.regionDataSize() << " bytes\n";
    return 0;
}
