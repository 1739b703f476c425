// A window of its own for the drag test: a borderless form at 200, 150 with
// a client area of 240 x 160, filled by a visible TShapedImage (the splash's
// component is invisible, so it cannot be dragged there).
//
// The caption counts the mouse presses the component has finished handling
// ("Shaped image drag probe: N presses"). The component starts a window move
// from inside its press handler, so a test that waits for the count to go up
// knows the move was asked for before it moves the pointer.
//
//   realx_shaped_window [--not-draggable]
#include "Form.h"
#include "ShapedImage.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <cstring>

namespace {

class PressCounter : public QObject {
public:
    explicit PressCounter(TForm& form) : form_(form) { showCount(); }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // Counted after the press has been handled, never before.
        if (event->type() == QEvent::MouseButtonPress)
            QTimer::singleShot(0, this, [this] {
                ++presses_;
                showCount();
            });
        return false;
    }

private:
    void showCount() {
        form_.SetCaption(QStringLiteral("Shaped image drag probe: %1 presses").arg(presses_));
    }

    TForm& form_;
    int presses_ = 0;
};

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const bool draggable = !(argc > 1 && std::strcmp(argv[1], "--not-draggable") == 0);

    TForm form{QString()};
    form.SetBorderStyle(bsSizeable);
    form.SetLeft(200);
    form.SetTop(150);
    form.SetClientWidth(240);
    form.SetClientHeight(160);
    form.SetColor(QColor(0, 0, 255));

    auto* image = new TShapedImage;
    image->SetParent(&form);
    image->SetDraggable(draggable);
    image->show();
    PressCounter counter(form);
    image->installEventFilter(&counter);

    form.SetVisible(true);
    return app.exec();
}
