/*
 * Turns an event name and a handler name from a layout into a Qt connection. connectEvent() finds
 * the handler in the form, then the event in a table of functions; each casts the target to the
 * class it needs and throws or declines when the target is something else. The form is the context
 * object of the connections, so Qt drops them when the form is destroyed.
 */
#include "ControlEvents.h"

#include "Application.h"
#include "Error.h"
#include "Form.h"
#include "Label.h"
#include "WidgetErrors.h"

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QHash>
#include <QTimer>
#include <functional>

namespace {

using Run = std::function<void()>;
// Connects the event of target to run; false where it is not an event of
// target.
using Connect = bool (*)(TForm& form, QObject* target, const QString& handlerName, const Run& run);

bool onClick(TForm& form, QObject* target, const QString&, const Run& run) {
    if (auto* b = qobject_cast<QAbstractButton*>(target))
        QObject::connect(b, &QAbstractButton::clicked, &form, run);
    else if (auto* l = qobject_cast<TLabel*>(target))
        QObject::connect(l, &TLabel::clicked, &form, run);
    else
        throw WidgetError::notClickable();
    return true;
}

bool onChange(TForm& form, QObject* target, const QString&, const Run& run) {
    auto* s = qobject_cast<QAbstractSlider*>(target);
    if (!s) throw WidgetError::withoutChanges();
    QObject::connect(s, &QAbstractSlider::valueChanged, &form, run);
    return true;
}

bool onTimer(TForm& form, QObject* target, const QString&, const Run& run) {
    auto* t = qobject_cast<QTimer*>(target);
    if (!t) throw WidgetError::notATimer();
    QObject::connect(t, &QTimer::timeout, &form, run);
    return true;
}

// The form's own, run by Create() once the layout is applied.
bool onCreate(TForm& form, QObject* target, const QString& handlerName, const Run&) {
    // Declining instead of throwing makes connectEvent() report OnCreate on a child control as an
    // unknown event.
    if (target != &form) return false;
    form.SetCreateHandler(handlerName);
    return true;
}

} // namespace

void connectEvent(TForm& form, QObject* target, const QString& event, const QString& handlerName) {
    static const QHash<QString, Connect> events = {
        {QStringLiteral("OnClick"), onClick},
        {QStringLiteral("OnChange"), onChange},
        {QStringLiteral("OnTimer"), onTimer},
        {QStringLiteral("OnCreate"), onCreate},
    };
    // Looked up first, so when both names are wrong the error is about the handler.
    const TForm::Handler handler = form.HandlerNamed(handlerName);
    if (!handler) throw WidgetError::missingHandler(handlerName);
    // A name not in the table gives a null pointer, which the test below catches before it is
    // called.
    const Connect connect = events.value(event);
    if (!connect ||
        !connect(form, target, handlerName, guarded([handler, target] { handler(target); })))
        throw WidgetError::unknownEvent(event);
}
