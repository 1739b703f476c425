/*
 * Sets up a wrapping text box without scroll bars and lets the layout change its text, wrapping,
 * scroll bars and read-only state through a table of setters. The text may be a quoted string or
 * the bytes of a resource file.
 */
#include "Memo.h"

namespace {

void applyLines(TMemo& m, const LayoutValue& value, const QString& name) {
    // Quoted strings had their variables filled during parsing, but resource bytes did not, so
    // that happens here after decoding as UTF-8.
    QString text = value.kind == LayoutValue::Bytes
                       ? substituteLayoutVariables(QString::fromUtf8(value.bytes))
                       : value.toString(name);
    // One final line break ends the last line and starts no new one: "a\nb\n" shows two lines, not
    // three.
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    m.setPlainText(text);
}

void applyWordWrap(TMemo& m, const LayoutValue& value, const QString& name) {
    m.setLineWrapMode(value.toBool(name) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void applyScrollBars(TMemo& m, const LayoutValue& value, const QString& name) {
    const QString v = value.toIdentifier(name);
    // A name other than the three tested here leaves both bars off.
    const bool both = v == QLatin1String("ssBoth");
    m.setVerticalScrollBarPolicy(both || v == QLatin1String("ssVertical") ? Qt::ScrollBarAsNeeded
                                                                          : Qt::ScrollBarAlwaysOff);
    m.setHorizontalScrollBarPolicy(both || v == QLatin1String("ssHorizontal")
                                       ? Qt::ScrollBarAsNeeded
                                       : Qt::ScrollBarAlwaysOff);
}

} // namespace

TMemo::TMemo(QWidget* parent) : QPlainTextEdit(parent) {
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setTabChangesFocus(true);
}

QStringList TMemo::Lines() const {
    // An empty memo gives a list with one empty string, not an empty list.
    return toPlainText().split(QLatin1Char('\n'));
}

bool TMemo::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    static const PropertyTable<TMemo> properties = {
        {"Lines.Strings", applyLines},
        {"ReadOnly",
         [](TMemo& m, const LayoutValue& v, const QString& n) { m.setReadOnly(v.toBool(n)); }},
        {"WordWrap", applyWordWrap},
        {"ScrollBars", applyScrollBars},
    };
    return properties.apply(*this, name, value);
}
