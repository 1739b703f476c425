// Stored window layouts.
//
// A layout is a text resource describing a window and its controls as
// objects with properties in their stored order:
//
//   object Form1: TForm1
//     Left = -1
//     Caption = 'VELMORA FIND EDGES V1'
//     Font.Style = [fsUnderline]
//     Picture.Data = @pictures/sample.bmp      (the bytes of a resource file)
//     OnClick = Button1Click                    (a handler, by name)
//     object Button1: TButton
//       ...
//     end
//   end
//
// Strings are quoted with ' (a doubled '' stands for one), may hold
// ${Name} variables filled from layoutVariables(), and adjacent strings
// joined with + form one. Lines starting with # are comments.
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

struct LayoutValue {
    enum Kind { Integer, String, Identifier, Set, Bytes };
    Kind kind = Integer;
    qint64 integer = 0;
    QString text;     // String and Identifier
    QStringList set;  // Set
    QByteArray bytes; // Bytes (a resource file's contents)

    // Errors name the property when a value has the wrong kind.
    int toInt(const QString& property) const;
    QString toString(const QString& property) const;
    QString toIdentifier(const QString& property) const;
    bool toBool(const QString& property) const;
};

struct LayoutObject {
    QString name;
    QString className;
    QList<QPair<QString, LayoutValue>> properties;
    QList<LayoutObject> children;
};

// Parses layout text; throws Error with the line number on a syntax error.
LayoutObject parseLayout(const QString& text);
// Reads and parses a layout resource (a Qt resource path such as
// ":/layouts/Unit1.layout"). Resource references (@path) are resolved
// against the resources root ":/".
LayoutObject loadLayout(const QString& resourcePath);

// Values the layouts may refer to as ${Name} (the displayed site address and
// the like); set once at program start.
QHash<QString, QString>& layoutVariables();
// Fills the ${Name} variables of a text (resource texts get them too).
QString substituteLayoutVariables(QString text);
