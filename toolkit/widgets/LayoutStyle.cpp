/*
 * Translates the font and colour names of the layouts into Qt fonts and palettes. applyFontPart
 * looks up the part in a table and calls its setter, which copies the widget's current font or
 * palette, changes one aspect and sets it back. Parts applied one after another thus add up,
 * whatever their order.
 */
#include "LayoutStyle.h"

#include "Error.h"
#include "LayoutControl.h"
#include "WidgetErrors.h"

#include <QFontDatabase>
#include <QHash>
#include <QWidget>

namespace {

void setFamily(QWidget& w, const LayoutValue& value, const QString& name) {
    QFont f = w.font();
    f.setFamily(layoutFontFamily(value.toString(name)));
    w.setFont(f);
}

void setHeight(QWidget& w, const LayoutValue& value, const QString& name) {
    // A negative height is the character height in pixels at 96 dpi.
    QFont f = w.font();
    // Both signs give the same size, so -11 and 11 become 11 pixels; 0 becomes 1, as Qt takes only
    // pixel sizes above 0.
    f.setPixelSize(qMax(1, qAbs(value.toInt(name))));
    w.setFont(f);
}

void setStyle(QWidget& w, const LayoutValue& value, const QString&) {
    QFont f = w.font();
    // The set states the whole style: with [fsBold], italic, underline and strikeout are switched
    // off.
    f.setBold(value.set.contains(QLatin1String("fsBold")));
    f.setItalic(value.set.contains(QLatin1String("fsItalic")));
    f.setUnderline(value.set.contains(QLatin1String("fsUnderline")));
    f.setStrikeOut(value.set.contains(QLatin1String("fsStrikeOut")));
    w.setFont(f);
}

void setTextColor(QWidget& w, const LayoutValue& value, const QString& name) {
    QPalette p = w.palette();
    const QColor c = layoutColor(value.toIdentifier(name));
    // Widgets draw their text with different roles: labels with WindowText, edit boxes with Text,
    // buttons with ButtonText. Setting all three lets one setter serve them all.
    p.setColor(QPalette::WindowText, c);
    p.setColor(QPalette::Text, c);
    p.setColor(QPalette::ButtonText, c);
    w.setPalette(p);
}

} // namespace

QColor layoutColor(const QString& name) {
    static const QHash<QString, QColor> colors = {
        {QStringLiteral("clBtnFace"), QColor(240, 240, 240)},
        {QStringLiteral("clWindow"), QColor(255, 255, 255)},
        {QStringLiteral("clWindowText"), QColor(0, 0, 0)},
        {QStringLiteral("clRed"), QColor(255, 0, 0)},
        {QStringLiteral("clWhite"), QColor(255, 255, 255)},
        {QStringLiteral("clBlack"), QColor(0, 0, 0)},
    };
    const auto it = colors.find(name);
    // The lookup is case-sensitive and has no fallback colour.
    if (it == colors.end()) throw WidgetError::unknownColour(name);
    return *it;
}

QString layoutFontFamily(const QString& storedName) {
    // The layouts were drawn with a small Windows sans-serif; the closest
    // here is a metric-compatible Arial clone, else any sans-serif.
    if (storedName != QLatin1String("MS Sans Serif")) return storedName;
    // Worked out at the first call and kept, so the installed fonts are searched once.
    // QFontDatabase needs the application object to exist by then.
    static const QString family = [] {
        const QStringList installed = QFontDatabase::families();
        for (const char* candidate : {"Liberation Sans", "Arimo", "DejaVu Sans"})
            if (installed.contains(QLatin1String(candidate))) return QString::fromLatin1(candidate);
        return QStringLiteral("Sans Serif");
    }();
    return family;
}

void applyFontPart(QWidget& widget, const QString& part, const LayoutValue& value,
                   const QString& name) {
    static const PropertyTable<QWidget> parts = {
        {"Name", setFamily},
        {"Height", setHeight},
        {"Style", setStyle},
        {"Color", setTextColor},
        {"Charset", takenAsItIs<QWidget>},
    };
    if (!parts.apply(widget, part, value, name)) throw WidgetError::unknownFontProperty(name);
}
