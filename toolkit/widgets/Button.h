// TButton: a push button that Enter presses when it has the focus, as
// Space does. It is no default button: Enter elsewhere in the window
// presses nothing.
#pragma once

#include <QPushButton>

class TButton : public QPushButton {
    Q_OBJECT
public:
    explicit TButton(QWidget* parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
