// What a control of a stored layout adds to a plain Qt widget: the layout
// properties of its own, kept in a table from each property's name to what
// applies its value. Properties every control shares (place, size, caption,
// font, colour, visibility, tab order, events) are applied in one place for
// all (ControlProperties.h).
#pragma once

#include "Layout.h"

#include <QHash>
#include <QString>
#include <initializer_list>
#include <utility>

class TForm;

// Implemented by controls with layout properties of their own.
class LayoutControl {
public:
    virtual ~LayoutControl() = default;
    // True when the control took the property.
    virtual bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) = 0;
    // Called once all stored properties of the control are applied.
    virtual void Loaded() {}
};

// Properties by name, each with the function that applies a value to a
// Target; name is the property's name as the layout gives it, for the
// messages of a value of the wrong kind.
template <class Target> class PropertyTable {
public:
    using Setter = void (*)(Target& target, const LayoutValue& value, const QString& name);

    // Names compared case-insensitively where so asked.
    PropertyTable(std::initializer_list<std::pair<const char*, Setter>> setters,
                  Qt::CaseSensitivity sensitivity = Qt::CaseSensitive)
        : sensitivity_(sensitivity) {
        for (const auto& [name, setter] : setters)
            setters_.insert(key(QString::fromLatin1(name)), setter);
    }

    // Applies the property; false when the table has none of that name.
    bool apply(Target& target, const QString& name, const LayoutValue& value) const {
        return apply(target, name, value, name);
    }
    // The same for a part of a property (the "Name" of "Font.Name"), the
    // whole of which is named in the messages.
    bool apply(Target& target, const QString& part, const LayoutValue& value,
               const QString& name) const {
        const Setter setter = setters_.value(key(part));
        if (!setter) return false;
        setter(target, value, name);
        return true;
    }

private:
    QString key(const QString& name) const {
        return sensitivity_ == Qt::CaseInsensitive ? name.toLower() : name;
    }

    Qt::CaseSensitivity sensitivity_;
    QHash<QString, Setter> setters_;
};

// For the properties a control takes and keeps at what it always does.
template <class Target> void takenAsItIs(Target&, const LayoutValue&, const QString&) {}
