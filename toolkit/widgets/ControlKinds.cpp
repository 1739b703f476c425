/*
 * Makes controls from class names through one table of factories, which registerControlKind()
 * extends and createControl() reads. The table is a static inside a function, built at the first
 * call, so a registration made while another file's statics are initialised finds it ready. Visual
 * controls are given the parent; the timer and the picture dialogs are given the form instead.
 */
#include "ControlKinds.h"

#include "Button.h"
#include "Error.h"
#include "Form.h"
#include "GroupBox.h"
#include "ImageControl.h"
#include "Label.h"
#include "Memo.h"
#include "PictureDialog.h"
#include "Timer.h"
#include "TrackBar.h"
#include "WidgetErrors.h"

#include <QHash>

namespace {

QHash<QString, ControlFactory>& controlKinds() {
    static QHash<QString, ControlFactory> kinds{
        {QStringLiteral("TButton"), [](TForm&, QWidget* parent) { return new TButton(parent); }},
        {QStringLiteral("TLabel"), [](TForm&, QWidget* parent) { return new TLabel(parent); }},
        {QStringLiteral("TTrackBar"),
         [](TForm&, QWidget* parent) { return new TTrackBar(parent); }},
        {QStringLiteral("TGroupBox"),
         [](TForm&, QWidget* parent) { return new TGroupBox(parent); }},
        {QStringLiteral("TMemo"), [](TForm&, QWidget* parent) { return new TMemo(parent); }},
        {QStringLiteral("TTimer"), [](TForm& form, QWidget*) { return new TTimer(&form); }},
        {QStringLiteral("TImage"), [](TForm&, QWidget* parent) { return new TImage(parent); }},
        {QStringLiteral("TOpenPictureDialog"),
         [](TForm& form, QWidget*) { return new TPictureDialog(TPictureDialog::Open, &form); }},
        {QStringLiteral("TSavePictureDialog"),
         [](TForm& form, QWidget*) { return new TPictureDialog(TPictureDialog::Save, &form); }},
    };
    return kinds;
}

} // namespace

void registerControlKind(const QString& className, ControlFactory factory) {
    // insert() replaces an entry of the same name, so registering "TButton" again changes which
    // buttons are made from then on.
    controlKinds().insert(className, std::move(factory));
}

QObject* createControl(const QString& className, TForm& form, QWidget* parent) {
    // An unknown name gives an empty function, which must be caught here because calling it would
    // throw std::bad_function_call.
    const ControlFactory factory = controlKinds().value(className);
    if (!factory) throw WidgetError::unknownClass(className);
    return factory(form, parent);
}
