// The picture-format registry: an ordered list of file extensions with a
// description and the kind of picture each one holds. The save dialogs take
// their default extension and their filter from it.
//
// The shared registry starts with the formats every build knows (metafiles,
// icons, bitmaps); the JPEG formats are added by registerJpegFormats(),
// which the program calls once at start, before any window exists.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Graphic is the kind every other kind derives from: its filter lists every
// entry, while no entry is of exactly that kind.
enum class PictureKind { Graphic, Metafile, Icon, Bitmap, JpegPicture };

// True when `kind` is `base` or derives from it.
bool isKindOf(PictureKind kind, PictureKind base);

struct PictureFormat {
    QString extension; // lower case, without the dot
    QString description;
    PictureKind kind;
};

class FormatRegistry {
public:
    // An empty registry; the shared one comes from instance().
    FormatRegistry() = default;

    // The program's registry, made with the built-in entries on first use.
    static FormatRegistry& instance();

    // Appends an entry; the extension is stored in lower case.
    void add(const QString& extension, const QString& description, PictureKind kind);
    const QList<PictureFormat>& entries() const { return entries_; }

    // The extension of the last entry of exactly this kind; empty when none.
    QString defaultExtension(PictureKind kind) const;

    // "desc (*.ext)|*.ext" for each entry of this kind or a kind derived from
    // it, last entry first, joined by "|"; with more than one such entry an
    // "All (...)|..." choice comes first. Empty when there is no entry.
    QString filter(PictureKind kind) const;

private:
    QList<PictureFormat> entries_;
};

// The entries the registry holds before anything is added.
void addBuiltInFormats(FormatRegistry& registry);

// Adds "jpeg" and "jpg" (in that order) as JPEG pictures.
void registerJpegFormats(FormatRegistry& registry);
// The same on the program's registry; called once at program start.
void registerJpegFormats();
