// TImage: the image control. It holds a picture and draws it unscaled at its
// top-left corner. With AutoSize it takes the picture's size whenever the
// picture changes and both sides are above 0. Every change of the picture
// marks the control for repainting; painting draws only what is exposed, so
// a 100-megapixel picture costs no more to repaint than the window shows.
#pragma once

#include "LayoutControl.h"
#include "Picture.h"

#include <QByteArray>
#include <QWidget>
#include <functional>

class TImage : public QWidget, public LayoutControl {
    Q_OBJECT
public:
    explicit TImage(QWidget* parent = nullptr);

    Picture& picture() { return picture_; }
    const Picture& picture() const { return picture_; }

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool autoSize);

    // Called on every change of the picture. The image control follows the
    // picture's size (with AutoSize) and repaints.
    virtual void PictureChanged();

    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;

    // Turns a stored bitmap (the bytes of a Windows bitmap file) into a
    // picture. The program installs its own reader; until then Qt's reader
    // serves the 24-bit pictures of the layouts.
    static std::function<Picture(const QByteArray&)>& storedBitmapDecoder();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Picture picture_;
    bool autoSize_ = false;
};
