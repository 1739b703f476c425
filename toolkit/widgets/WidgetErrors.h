// The messages of the widget layer: the stored layouts of the windows and
// their controls, each a named constructor of an Error, as the program's
// other messages are in Error.h. They stand here, beside the code that
// throws them, so that the core the command line links holds no window's
// message.
#pragma once

#include "Error.h"

#include <QString>

// A struct without data, used for its static functions alone. Each one only builds an Error and
// returns it; throwing it is left to the caller, so a call whose result is dropped reports
// nothing. The messages that give a line go through layoutAt; the others have no line and name the
// thing at fault or just the rule that was broken.
struct WidgetError {
    static Error resourceNotFound(const QString& path) {
        return Error(QStringLiteral("Resource %1 not found").arg(path));
    }
    static Error layoutUnterminatedString(int line) {
        return layoutAt(line, QStringLiteral("unterminated string"));
    }
    static Error layoutMissingResource(int line, const QString& path) {
        return layoutAt(line, QStringLiteral("missing resource %1").arg(path));
    }
    static Error layoutMissingValue(int line) {
        return layoutAt(line, QStringLiteral("missing value"));
    }
    static Error layoutTextAfterString(int line) {
        return layoutAt(line, QStringLiteral("unexpected text after string"));
    }
    static Error layoutNoStringAfterPlus(int line) {
        return layoutAt(line, QStringLiteral("expected a string after +"));
    }
    static Error layoutUnterminatedSet(int line) {
        return layoutAt(line, QStringLiteral("unterminated set"));
    }
    static Error layoutBadValue(int line, const QString& value) {
        return layoutAt(line, QStringLiteral("bad value %1").arg(value));
    }
    static Error layoutSecondRoot(int line) {
        return layoutAt(line, QStringLiteral("a second root object"));
    }
    static Error layoutEndWithoutObject(int line) {
        return layoutAt(line, QStringLiteral("end without object"));
    }
    static Error layoutPropertyOutsideObject(int line) {
        return layoutAt(line, QStringLiteral("property outside an object"));
    }
    // The text is put between quotation marks, so blanks at its ends can be seen in the message.
    static Error layoutUnreadableLine(int line, const QString& text) {
        return layoutAt(line, QStringLiteral("cannot read \"%1\"").arg(text));
    }
    // The opposite of layoutEndWithoutObject: here an object is still open, there an end has
    // nothing to close.
    static Error layoutMissingEnd(int line) {
        return layoutAt(line, QStringLiteral("missing end"));
    }
    static Error layoutWithoutObject() { return layoutAt(1, QStringLiteral("no object")); }
    // A property's value of another kind than the property takes.
    static Error needsNumber(const QString& property) {
        // Only the property is named, not the value that was refused: for Width the message is
        // "Layout property Width needs a number".
        return Error(QStringLiteral("Layout property %1 needs a number").arg(property));
    }
    static Error needsString(const QString& property) {
        return Error(QStringLiteral("Layout property %1 needs a string").arg(property));
    }
    static Error needsName(const QString& property) {
        return Error(QStringLiteral("Layout property %1 needs a name").arg(property));
    }
    static Error needsTrueOrFalse(const QString& property) {
        return Error(QStringLiteral("Layout property %1 needs True or False").arg(property));
    }
    static Error unknownClass(const QString& className) {
        return Error(QStringLiteral("Class %1 not found").arg(className));
    }
    static Error unknownProperty(const QString& property, const QString& control) {
        // Both values go in with one arg call, which replaces the markers in a single pass. With
        // two chained calls a property named "%2" would itself be replaced by the control's name.
        return Error(QStringLiteral("Unknown property %1 of %2").arg(property, control));
    }
    static Error unknownFontProperty(const QString& property) {
        return Error(QStringLiteral("Unknown font property %1").arg(property));
    }
    static Error unknownColour(const QString& name) {
        return Error(QStringLiteral("Unknown colour %1").arg(name));
    }
    static Error unknownBorderStyle(const QString& name) {
        return Error(QStringLiteral("Unknown border style %1").arg(name));
    }
    static Error unknownEvent(const QString& event) {
        return Error(QStringLiteral("Unknown event %1").arg(event));
    }
    static Error missingHandler(const QString& handler) {
        return Error(QStringLiteral("Layout names a missing handler %1").arg(handler));
    }
    static Error missingCreationHandler(const QString& handler) {
        return Error(QStringLiteral("Missing creation handler %1").arg(handler));
    }
    static Error notClickable() {
        return Error(QStringLiteral("OnClick on a control that cannot be clicked"));
    }
    static Error withoutChanges() {
        return Error(QStringLiteral("OnChange on a control without changes"));
    }
    static Error notATimer() {
        return Error(QStringLiteral("OnTimer on a control that is not a timer"));
    }
    static Error withoutCaption() {
        return Error(QStringLiteral("Caption on a control without one"));
    }
    static Error pictureNeedsResource() {
        return Error(QStringLiteral("Picture.Bitmap needs a resource or Empty"));
    }
    // A property the control keeps at its one setting (Stretch, Center).
    static Error notSupported(const QString& property) {
        return Error(QStringLiteral("%1 is not supported").arg(property));
    }
    static Error alignNotSupported(const QString& align) {
        return Error(QStringLiteral("Align %1 is not supported").arg(align));
    }
    static Error mask2NeedsResource() { return Error(QStringLiteral("Mask2 needs a resource")); }
    // The shaped image on a parent that is no form.
    static Error shapedImageOffForm() {
        return Error(QStringLiteral("Drop the ShapedImage on a FORM!"));
    }

private:
    // The order of the two arg calls matters. The line goes in first, and a number cannot bring in
    // a new marker; the text, which may quote a layout's own characters, goes in last and is not
    // searched again, so a bad value "%2" stays as written. Being private, this keeps the prefix
    // the same for the layout messages above.
    static Error layoutAt(int line, const QString& what) {
        return Error(QStringLiteral("Layout error in line %1: %2").arg(line).arg(what));
    }
};
