/*
 * Gives a plain-text label a size that follows its caption and font, and a click made of a left
 * press and a release inside it. The press is remembered in pressed_ between the two mouse
 * handlers.
 */
#include "Label.h"

#include <QMouseEvent>

TLabel::TLabel(QWidget* parent) : QLabel(parent) {
    setFocusPolicy(Qt::NoFocus);
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

void TLabel::SetCaption(const QString& caption) {
    setText(caption);
    if (autoSize_) resize(sizeHint());
}

bool TLabel::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    static const PropertyTable<TLabel> properties = {
        {"Caption",
         [](TLabel& l, const LayoutValue& v, const QString& n) { l.SetCaption(v.toString(n)); }},
        {"AutoSize",
         [](TLabel& l, const LayoutValue& v, const QString& n) { l.autoSize_ = v.toBool(n); }},
    };
    return properties.apply(*this, name, value);
}

void TLabel::mousePressEvent(QMouseEvent* event) {
    // Another button pressed in between clears the flag, so the left release after it is no click.
    pressed_ = event->button() == Qt::LeftButton;
    event->accept();
}

void TLabel::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    event->accept();
    // Emitted last, after the label's own state is settled, as a slot may do anything.
    if (click) emit clicked();
}

void TLabel::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    if (autoSize_ && event->type() == QEvent::FontChange) resize(sizeHint());
}
