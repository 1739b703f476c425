// TLabel: a label that sizes itself to its caption and can be clicked.
#pragma once

#include "LayoutControl.h"

#include <QLabel>

class TLabel : public QLabel, public LayoutControl {
    Q_OBJECT
public:
    explicit TLabel(QWidget* parent = nullptr);
    void SetCaption(const QString& caption);
    QString Caption() const { return text(); }
    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    bool autoSize_ = true;
    bool pressed_ = false;
};
