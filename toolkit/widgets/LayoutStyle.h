// The colours and fonts the stored layouts name, as this system has them.
#pragma once

#include <QColor>
#include <QString>

struct LayoutValue;
class QWidget;

// A colour of the layouts ("clBtnFace", "clRed"); throws Error for another
// name.
QColor layoutColor(const QString& name);
// The font family to use for a family a layout names.
QString layoutFontFamily(const QString& storedName);

// Applies one part of a control's font ("Name", "Height", "Style", "Color",
// "Charset" of a "Font." property); name is the whole property's name.
// Throws Error for another part.
void applyFontPart(QWidget& widget, const QString& part, const LayoutValue& value,
                   const QString& name);
