// The controls a stored layout can hold, and how layout properties reach
// them. Each control is a plain Qt widget with the few behaviours the
// program relies on added; properties every control shares (place, size,
// caption, font, colour, visibility, tab order, events) are applied here in
// one place, the rest by the control itself through LayoutControl.
#pragma once

#include "Layout.h"

#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <functional>

class TForm;

// Implemented by controls with layout properties of their own.
class LayoutControl {
public:
    virtual ~LayoutControl() = default;
    // True when the control took the property.
    virtual bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) = 0;
    // Called once all stored properties of the control are applied.
    virtual void Loaded() {}
};

using ControlFactory = std::function<QObject*(TForm& form, QWidget* parent)>;
// Adds a control kind by its layout class name (e.g. "TShapedImage").
void registerControlKind(const QString& className, ControlFactory factory);
// Throws Error for an unknown class name.
QObject* createControl(const QString& className, TForm& form, QWidget* parent);

// Applies one stored property to a control (or to the form itself).
void applyProperty(TForm& form, QObject* target, const QString& name, const LayoutValue& value);

// Font and colour names of the layouts.
QColor layoutColor(const QString& name);
QString layoutFontFamily(const QString& storedName);

// A push button that Enter presses when it has the focus, as Space does.
// It is no default button: Enter elsewhere in the window presses nothing.
class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};

// A label that sizes itself to its caption and can be clicked.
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

// A horizontal slider with the keyboard of a Windows trackbar: Left, Up and
// PageUp move towards the minimum; Right, Down and PageDown towards the
// maximum; Home and End to the ends.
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

class TGroupBox : public QGroupBox {
    Q_OBJECT
public:
    explicit TGroupBox(QWidget* parent = nullptr);
};

// A multi-line text box: wraps at its width, no scroll bars, editable.
class TMemo : public QPlainTextEdit, public LayoutControl {
    Q_OBJECT
public:
    explicit TMemo(QWidget* parent = nullptr);
    QStringList Lines() const;
    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;
};

// A timer that never ticks before its interval is over (Qt's default timers
// may come up to 5% early).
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
