/*
 * Carries stored layout properties over to a Qt slider and replaces its keyboard steps.
 * ApplyProperty looks a name up in one table shared by all instances and runs the entry, which in
 * most cases calls a setter of the slider. The keys work on the same value, steps and range that
 * those entries set.
 */
#include "TrackBar.h"

#include <QKeyEvent>

namespace {

// Identifiers other than trVertical give a horizontal bar, without an error.
void applyOrientation(TTrackBar& t, const LayoutValue& value, const QString& name) {
    t.setOrientation(value.toIdentifier(name) == QLatin1String("trVertical") ? Qt::Vertical
                                                                             : Qt::Horizontal);
}

void applyTickMarks(TTrackBar& t, const LayoutValue& value, const QString& name) {
    const QString v = value.toIdentifier(name);
    t.setTickPosition(v == QLatin1String("tmTopLeft") ? QSlider::TicksAbove
                      : v == QLatin1String("tmBoth")  ? QSlider::TicksBothSides
                                                      : QSlider::TicksBelow);
}

} // namespace

TTrackBar::TTrackBar(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    setFocusPolicy(Qt::StrongFocus);
}

bool TTrackBar::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    using V = const LayoutValue&;
    using N = const QString&;
    // Qt holds the value within the range at the time, so a Position of 150 applied while the
    // maximum is still Qt's 99 becomes 99.
    static const PropertyTable<TTrackBar> properties = {
        {"Min", [](TTrackBar& t, V v, N n) { t.setMinimum(v.toInt(n)); }},
        {"Max", [](TTrackBar& t, V v, N n) { t.setMaximum(v.toInt(n)); }},
        {"Position", [](TTrackBar& t, V v, N n) { t.setValue(v.toInt(n)); }},
        {"Frequency", [](TTrackBar& t, V v, N n) { t.setTickInterval(v.toInt(n)); }},
        {"LineSize", [](TTrackBar& t, V v, N n) { t.setSingleStep(v.toInt(n)); }},
        {"PageSize", [](TTrackBar& t, V v, N n) { t.setPageStep(v.toInt(n)); }},
        {"Orientation", applyOrientation},
        {"TickMarks", applyTickMarks},
        // Automatic ticks and no selection range: what QSlider draws anyway.
        {"TickStyle", takenAsItIs<TTrackBar>},
        {"SelStart", takenAsItIs<TTrackBar>},
        {"SelEnd", takenAsItIs<TTrackBar>},
    };
    return properties.apply(*this, name, value);
}

// setValue holds results within the range: with minimum 0, value 3 and a page step of 10, PageUp
// gives 0.
void TTrackBar::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Left:
    case Qt::Key_Up:
        setValue(value() - singleStep());
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
        setValue(value() + singleStep());
        break;
    case Qt::Key_PageUp:
        setValue(value() - pageStep());
        break;
    case Qt::Key_PageDown:
        setValue(value() + pageStep());
        break;
    case Qt::Key_Home:
        setValue(minimum());
        break;
    case Qt::Key_End:
        setValue(maximum());
        break;
    default:
        QSlider::keyPressEvent(event);
        return;
    }
    // Accepted even at an end of the range, so that the key does not go on to the parent widget.
    event->accept();
}
