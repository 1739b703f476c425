/*
 * Keeps the control's size and its painting in step with the picture it holds. The constructor
 * hooks PictureChanged to the picture's change callback; that resizes where AutoSize asks for it
 * and schedules a repaint, which paintEvent carries out later. Layout values arrive through
 * ApplyProperty, and stored bitmaps pass through one decoder shared by all image controls.
 */
#include "ImageControl.h"

#include "Error.h"
#include "Form.h"
#include "WidgetErrors.h"

#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    picture_.setOnChange([this] { PictureChanged(); });
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    // A picture that is already there must be fitted now, since no change of it may follow.
    if (autoSize_ && !picture_.isEmpty()) PictureChanged();
}

void TImage::PictureChanged() {
    // The form is told only when the size really differs, so repainting an equally large picture
    // causes no layout work.
    if (autoSize_ && picture_.width() > 0 && picture_.height() > 0 &&
        size() != QSize(picture_.width(), picture_.height())) {
        resize(picture_.width(), picture_.height());
        if (auto* form = qobject_cast<TForm*>(window())) form->ControlsChanged();
    }
    update();
}

void TImage::paintEvent(QPaintEvent* event) {
    if (picture_.isEmpty()) return;
    // Source and target share coordinates because nothing is scaled: with a 100 by 80 picture and
    // an exposed 50 by 50 area at (90, 70), only the 10 by 10 pixels at (90, 70) are drawn.
    const QRect area = event->rect() & QRect(0, 0, picture_.width(), picture_.height());
    if (area.isEmpty()) return;
    QPainter painter(this);
    painter.drawImage(area.topLeft(), picture_.image(), area);
}

namespace {

void setPicture(TImage& image, const LayoutValue& value, const QString&) {
    if (value.kind == LayoutValue::Identifier && value.text == QLatin1String("Empty"))
        image.picture() = Picture();
    else if (value.kind == LayoutValue::Bytes)
        image.picture() = TImage::storedBitmapDecoder()(value.bytes);
    else
        throw WidgetError::pictureNeedsResource();
}

// Taken only at its default, False: the picture is always drawn unscaled,
// at the top-left corner and opaque.
void falseOnly(TImage&, const LayoutValue& value, const QString& name) {
    if (value.toBool(name)) throw WidgetError::notSupported(name);
}

} // namespace

bool TImage::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    static const PropertyTable<TImage> properties = {
        {"AutoSize",
         [](TImage& i, const LayoutValue& v, const QString& n) { i.SetAutoSize(v.toBool(n)); }},
        {"Picture.Bitmap", setPicture},
        {"Stretch", falseOnly},
        {"Center", falseOnly},
        {"Transparent", falseOnly},
    };
    return properties.apply(*this, name, value);
}

std::function<Picture(const QByteArray&)>& TImage::storedBitmapDecoder() {
    static std::function<Picture(const QByteArray&)> decoder = [](const QByteArray& bytes) {
        if (bytes.isEmpty()) return Picture();
        QImage image = QImage::fromData(bytes, "BMP");
        if (image.isNull()) throw Error::bitmapNotValid();
        return Picture(image.convertToFormat(QImage::Format_RGB888), 24);
    };
    // Returned by reference, so assigning to the result replaces the decoder for later calls.
    return decoder;
}
