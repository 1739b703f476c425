/*
 * Wraps Qt's timer for stored layouts, which switch it on and set its interval by name.
 */
#include "Timer.h"

TTimer::TTimer(QObject* parent) : QTimer(parent) {
    setTimerType(Qt::PreciseTimer);
    setInterval(1000);
}

void TTimer::SetEnabled(bool enabled) {
    enabled_ = enabled;
    if (enabled)
        start();
    else
        stop();
}

void TTimer::SetInterval(int ms) {
    setInterval(ms);
    // Starting again counts a whole new interval: changed to 500 ms after 400 of 1000, it ticks
    // 500 ms from now.
    if (enabled_) start();
}

bool TTimer::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    static const PropertyTable<TTimer> properties = {
        {"Enabled",
         [](TTimer& t, const LayoutValue& v, const QString& n) { t.SetEnabled(v.toBool(n)); }},
        {"Interval",
         [](TTimer& t, const LayoutValue& v, const QString& n) { t.SetInterval(v.toInt(n)); }},
    };
    return properties.apply(*this, name, value);
}
