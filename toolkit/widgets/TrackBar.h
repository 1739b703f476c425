// TTrackBar: a horizontal slider with the keyboard of a Windows trackbar:
// Left, Up and PageUp move towards the minimum; Right, Down and PageDown
// towards the maximum; Home and End to the ends.
#pragma once

#include "LayoutControl.h"

#include <QSlider>

class TTrackBar : public QSlider, public LayoutControl {
    Q_OBJECT
public:
    explicit TTrackBar(QWidget* parent = nullptr);
    int Position() const { return value(); }
    void SetPosition(int position) { setValue(position); }
    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
