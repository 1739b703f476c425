#include "ImageControl.h"

#include "Error.h"
#include "Form.h"

#include <QPaintEvent>
#include <QPainter>

TImage::TImage(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    picture_.setOnChange([this] { PictureChanged(); });
}

void TImage::SetAutoSize(bool autoSize) {
    autoSize_ = autoSize;
    if (autoSize_ && !picture_.isEmpty())
        PictureChanged();
}

void TImage::PictureChanged() {
    if (autoSize_ && picture_.width() > 0 && picture_.height() > 0 &&
        size() != QSize(picture_.width(), picture_.height())) {
        resize(picture_.width(), picture_.height());
        if (auto* form = qobject_cast<TForm*>(window()))
            form->ControlsChanged();
    }
    update();
}

void TImage::paintEvent(QPaintEvent* event) {
    if (picture_.isEmpty())
        return;
    const QRect area = event->rect() & QRect(0, 0, picture_.width(), picture_.height());
    if (area.isEmpty())
        return;
    QPainter painter(this);
    painter.drawImage(area.topLeft(), picture_.image(), area);
}

bool TImage::ApplyProperty(const QString& name, const LayoutValue& value, TForm&) {
    if (name == QLatin1String("AutoSize")) {
        SetAutoSize(value.toBool(name));
        return true;
    }
    if (name == QLatin1String("Picture.Bitmap")) {
        if (value.kind == LayoutValue::Identifier && value.text == QLatin1String("Empty"))
            picture_ = Picture();
        else if (value.kind == LayoutValue::Bytes)
            picture_ = storedBitmapDecoder()(value.bytes);
        else
            throw Error::pictureNeedsResource();
        return true;
    }
    if (name == QLatin1String("Stretch") || name == QLatin1String("Center") ||
        name == QLatin1String("Transparent")) {
        if (value.toBool(name))
            throw Error::notSupported(name);
        return true;
    }
    return false;
}

std::function<Picture(const QByteArray&)>& TImage::storedBitmapDecoder() {
    static std::function<Picture(const QByteArray&)> decoder = [](const QByteArray& bytes) {
        if (bytes.isEmpty())
            return Picture();
        QImage image = QImage::fromData(bytes, "BMP");
        if (image.isNull())
            throw Error::bitmapNotValid();
        return Picture(image.convertToFormat(QImage::Format_RGB888), 24);
    };
    return decoder;
}
