// The picture-format registry and the filter strings derived from it.
#include "FormatRegistry.h"

namespace {

// The program's own texts for the registry.
const QString AllText = QStringLiteral("All");
const QString MetafilesText = QStringLiteral("Metafiles");
const QString EnhancedMetafilesText = QStringLiteral("Enhanced Metafiles");
const QString IconsText = QStringLiteral("Icons");
const QString BitmapsText = QStringLiteral("Bitmaps");
const QString JpegImageFileText = QStringLiteral("JPEG Image File");

} // namespace

// The kinds form just two levels, so one comparison with Graphic replaces a walk up a chain: Icon
// is a Graphic, but Graphic is not an Icon.
bool isKindOf(PictureKind kind, PictureKind base) {
    return kind == base || base == PictureKind::Graphic;
}

FormatRegistry& FormatRegistry::instance() {
    // The entries go into the local r, because calling instance() from inside this initializer
    // would enter it again.
    static FormatRegistry registry = [] {
        FormatRegistry r;
        addBuiltInFormats(r);
        return r;
    }();
    return registry;
}

// Duplicates are not looked for: an extension added twice shows up twice in the filter.
void FormatRegistry::add(const QString& extension, const QString& description, PictureKind kind) {
    entries_.append(PictureFormat{extension.toLower(), description, kind});
}

QString FormatRegistry::defaultExtension(PictureKind kind) const {
    // Searching from the back lets the last entry added win: with "jpeg" then "jpg" registered,
    // JpegPicture gives "jpg". Graphic finds nothing, as the kind must match exactly.
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it)
        if (it->kind == kind) return it->extension;
    return {};
}

// With the built-in entries, Bitmap gives "Bitmaps (*.bmp)|*.bmp", and Metafile gives "All
// (*.emf;*.wmf)|*.emf;*.wmf|" followed by the emf and wmf choices.
QString FormatRegistry::filter(PictureKind kind) const {
    QStringList choices;
    QStringList patterns;
    for (auto it = entries_.crbegin(); it != entries_.crend(); ++it) {
        if (!isKindOf(it->kind, kind)) continue;
        const QString pattern = QStringLiteral("*.") + it->extension;
        choices.append(it->description + QStringLiteral(" (") + pattern + QStringLiteral(")|") +
                       pattern);
        patterns.append(pattern);
    }
    QString result = choices.join(QLatin1Char('|'));
    // A single choice would only be repeated by "All", so it is added from two on.
    if (choices.size() > 1) {
        const QString all = patterns.join(QLatin1Char(';'));
        result = AllText + QStringLiteral(" (") + all + QStringLiteral(")|") + all +
                 QLatin1Char('|') + result;
    }
    return result;
}

// The order counts: "emf" comes after "wmf" and so is the default extension for metafiles.
void addBuiltInFormats(FormatRegistry& registry) {
    registry.add(QStringLiteral("wmf"), MetafilesText, PictureKind::Metafile);
    registry.add(QStringLiteral("emf"), EnhancedMetafilesText, PictureKind::Metafile);
    registry.add(QStringLiteral("ico"), IconsText, PictureKind::Icon);
    registry.add(QStringLiteral("bmp"), BitmapsText, PictureKind::Bitmap);
}

void registerJpegFormats(FormatRegistry& registry) {
    registry.add(QStringLiteral("jpeg"), JpegImageFileText, PictureKind::JpegPicture);
    registry.add(QStringLiteral("jpg"), JpegImageFileText, PictureKind::JpegPicture);
}

void registerJpegFormats() {
    // Start-up may be run more than once in one process (tests do); the
    // entries must still appear once.
    static const bool registered = [] {
        // Runs only while the static is first initialized; add() itself would take the same
        // entries again.
        registerJpegFormats(FormatRegistry::instance());
        return true;
    }();
    Q_UNUSED(registered);
}
