// How the properties of a stored layout reach its controls.
#pragma once

#include <QString>

struct LayoutValue;
class QObject;
class TForm;

// Applies one stored property to a control (or to the form itself): the
// control's own properties first (LayoutControl), then the events ("On"
// and a name), then the properties every control shares: place, size,
// caption, visibility, tab order, colour and font. Throws Error for one
// none of them takes.
void applyProperty(TForm& form, QObject* target, const QString& name, const LayoutValue& value);
