// The picture dialogs take their filters in the form "desc|pat;pat|desc|pat";
// Qt's file dialogs want name filters whose patterns are separated by
// spaces ("All (*.jpg;*.bmp)" would match nothing).
#pragma once

#include <QString>
#include <QStringList>

// Turns a "desc|pat;pat|desc|pat" filter into the name filters Qt's file
// dialogs understand, "desc (pat pat)", one per choice and in order. A
// description that already ends with its own pattern list in parentheses
// gets that list replaced rather than a second one. Empty patterns (a
// trailing ";") and an unpaired trailing part (a trailing "|") are dropped.
QStringList toQtNameFilters(const QString& filter);
