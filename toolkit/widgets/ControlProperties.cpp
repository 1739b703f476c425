/*
 * Applies one stored property by offering it down a chain: the target's own ApplyProperty(), the
 * events, a table shared by widgets, then the font parts. The first to take it ends the search,
 * and a name left over throws. Visible and TabOrder are only noted as dynamic properties of the
 * widget and change nothing on screen here.
 */
#include "ControlProperties.h"

#include "ControlEvents.h"
#include "Error.h"
#include "LayoutControl.h"
#include "LayoutStyle.h"
#include "WidgetErrors.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QWidget>

namespace {

// A QLabel is neither of these classes, so a label has to take Caption in its own ApplyProperty()
// or end in the throw.
void setCaption(QWidget& w, const LayoutValue& value, const QString& name) {
    if (auto* b = qobject_cast<QAbstractButton*>(&w))
        b->setText(value.toString(name));
    else if (auto* g = qobject_cast<QGroupBox*>(&w))
        g->setTitle(value.toString(name));
    else
        throw WidgetError::withoutCaption();
}

// The palette colour alone would not show on a plain child widget, which Qt leaves unpainted
// unless autoFillBackground is set.
void setBackground(QWidget& w, const LayoutValue& value, const QString& name) {
    QPalette p = w.palette();
    p.setColor(QPalette::Window, layoutColor(value.toIdentifier(name)));
    w.setPalette(p);
    w.setAutoFillBackground(true);
}

} // namespace

void applyProperty(TForm& form, QObject* target, const QString& name, const LayoutValue& value) {
    if (auto* own = dynamic_cast<LayoutControl*>(target))
        if (own->ApplyProperty(name, value, form)) return;
    // Names with this prefix never get as far as the table, so a property that merely begins with
    // "On" must be taken by the control itself.
    if (name.startsWith(QLatin1String("On"))) {
        connectEvent(form, target, name, value.toIdentifier(name));
        return;
    }
    // The properties every control shares.
    static const PropertyTable<QWidget> sharedProperties = {
        {"Left",
         [](QWidget& w, const LayoutValue& v, const QString& n) { w.move(v.toInt(n), w.y()); }},
        {"Top",
         [](QWidget& w, const LayoutValue& v, const QString& n) { w.move(w.x(), v.toInt(n)); }},
        {"Width", [](QWidget& w, const LayoutValue& v,
                     const QString& n) { w.resize(v.toInt(n), w.height()); }},
        {"Height", [](QWidget& w, const LayoutValue& v,
                      const QString& n) { w.resize(w.width(), v.toInt(n)); }},
        {"Caption", setCaption},
        {"Visible", [](QWidget& w, const LayoutValue& v,
                       const QString& n) { w.setProperty("storedVisible", v.toBool(n)); }},
        {"Enabled",
         [](QWidget& w, const LayoutValue& v, const QString& n) { w.setEnabled(v.toBool(n)); }},
        {"TabOrder", [](QWidget& w, const LayoutValue& v,
                        const QString& n) { w.setProperty("tabOrder", v.toInt(n)); }},
        {"Color", setBackground},
        // Fonts and colours are inherited unless a control sets its own.
        {"ParentFont", takenAsItIs<QWidget>},
        {"ParentColor", takenAsItIs<QWidget>},
    };
    // A timer, being no widget, ends here; the check is also what makes the static_cast below
    // valid.
    if (!target->isWidgetType()) throw WidgetError::unknownProperty(name, target->objectName());
    QWidget& w = *static_cast<QWidget*>(target);
    if (sharedProperties.apply(w, name, value)) return;
    if (name.startsWith(QLatin1String("Font."))) {
        // Font.Height is passed on as Height, with the full name beside it.
        applyFontPart(w, name.mid(5), value, name);
        return;
    }
    throw WidgetError::unknownProperty(name, w.objectName());
}
