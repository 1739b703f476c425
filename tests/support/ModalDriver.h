// Answers the program's modal dialogs and message boxes as a user would:
// each action takes the next modal window that appears, in order. Arm the
// actions, then run the code that opens the windows.
#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

class ModalDriver : public QObject {
public:
    using Action = std::function<void(QWidget*)>;

    ModalDriver() {
        timer_.setInterval(5);
        connect(&timer_, &QTimer::timeout, this, [this] { poll(); });
        timer_.start();
    }

    ModalDriver& then(Action action) {
        actions_.push_back(std::move(action));
        return *this;
    }

    // A file dialog: type a name into its name box and accept it.
    ModalDriver& typeFileName(const QString& name) {
        return then([name](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr) << "expected a file dialog";
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(edit, nullptr);
            edit->setText(name);
            QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
        });
    }

    // Any dialog: cancel it.
    ModalDriver& cancel() {
        return then(
            [](QWidget* w) { QMetaObject::invokeMethod(w, "reject", Qt::QueuedConnection); });
    }

    // A message box: note its text and press OK.
    ModalDriver& pressOk() { return press(QMessageBox::Ok); }

    // A message box or question: note its text and press the given button.
    ModalDriver& press(QMessageBox::StandardButton answer) {
        return then([this, answer](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr) << "expected a message box";
            messages << box->text();
            icons << box->icon();
            titles << box->windowTitle();
            QAbstractButton* button = box->button(answer);
            ASSERT_NE(button, nullptr) << "the box has no such button";
            button->click();
        });
    }

    bool done() const { return actions_.empty(); }

    // The caption of every modal window an action was taken on, in order.
    QStringList captions;
    QStringList messages;
    QList<QMessageBox::Icon> icons;
    QStringList titles;
    // Modal windows that appeared with no action left for them (then closed).
    QStringList unexpected;

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == last_) return;
        last_ = modal;
        // The same dialog object may come back for the next use: forget it
        // once it hides.
        modal->installEventFilter(this);
        if (actions_.empty()) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            unexpected << (box ? box->text() : modal->objectName());
            QMetaObject::invokeMethod(modal, "reject", Qt::QueuedConnection);
            return;
        }
        Action action = std::move(actions_.front());
        actions_.pop_front();
        captions << modal->windowTitle();
        action(modal);
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Hide && watched == last_) {
            watched->removeEventFilter(this);
            last_ = nullptr;
        }
        return false;
    }

    QTimer timer_;
    QPointer<QWidget> last_;
    std::deque<Action> actions_;
};
