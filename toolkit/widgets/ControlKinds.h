// The controls a stored layout can hold, by their layout class names.
#pragma once

#include <QString>
#include <functional>

class QObject;
class QWidget;
class TForm;

using ControlFactory = std::function<QObject*(TForm& form, QWidget* parent)>;
// Adds a control kind by its layout class name (e.g. "TShapedImage").
void registerControlKind(const QString& className, ControlFactory factory);
// Throws Error for an unknown class name.
QObject* createControl(const QString& className, TForm& form, QWidget* parent);
