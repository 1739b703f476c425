// The program's modal message boxes: its own messages with an OK button,
// and the error report with the error icon. Both are titled with the
// application title and belong to the main window (TApplication::DialogOwner).
#pragma once

#include <QString>

// Shows text in a modal box with an OK button and returns when it closes.
void ShowMessage(const QString& text);
// Shows text in a modal box with the error icon and an OK button.
void ShowErrorMessage(const QString& text);
