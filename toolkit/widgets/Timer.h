// TTimer: a timer that never ticks before its interval is over (Qt's
// default timers may come up to 5% early).
#pragma once

#include "LayoutControl.h"

#include <QTimer>

class TTimer : public QTimer, public LayoutControl {
    Q_OBJECT
public:
    explicit TTimer(QObject* parent = nullptr);
    bool Enabled() const { return isActive(); }
    void SetEnabled(bool enabled);
    int Interval() const { return interval(); }
    void SetInterval(int ms);
    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;

private:
    bool enabled_ = false;
};
