// The events a stored layout connects to its form's handlers, by name
// (OnClick = Button1Click): each handler runs guarded, so what it throws
// goes to the default error report.
#pragma once

#include <QString>

class QObject;
class TForm;

// Throws Error for a handler the form does not have, an event the target
// has none of, and an event of another name.
void connectEvent(TForm& form, QObject* target, const QString& event, const QString& handlerName);
