// The shaped image component: region in and out of the layout, the window
// shape, the parent rule, and the drag.
#include "ShapedImage.h"

#include "ByteInput.h"
#include "ByteSink.h"
#include "ControlKinds.h"
#include "Error.h"
#include "Form.h"
#include "Layout.h"
#include "Mask2.h"
#include "WidgetErrors.h"

#include <QEvent>
#include <QMouseEvent>
#include <QWindow>

namespace {

bool designingByDefault = false;

// The form a parent stands for: the form itself, or the form whose
// scrolled client area it is.
TForm* formOf(QWidget* parent) {
    if (auto* form = qobject_cast<TForm*>(parent)) return form;
    for (QWidget* w = parent ? parent->parentWidget() : nullptr; w; w = w->parentWidget())
        if (auto* form = qobject_cast<TForm*>(w))
            return form->ClientArea() == parent ? form : nullptr;
    return nullptr;
}

} // namespace

TShapedImage::TShapedImage()
    : mask_(std::make_unique<TRegionType>(this)), designing_(designingByDefault) {
    // The control draws no background of its own: what its picture leaves
    // uncovered shows the parent.
    setAttribute(Qt::WA_NoSystemBackground);
    setAutoFillBackground(false);
}

TShapedImage::~TShapedImage() = default;

void TShapedImage::SetDesigningByDefault(bool designing) {
    designingByDefault = designing;
}

void TShapedImage::SetParent(QWidget* parent) {
    if (QWidget* old = parentWidget()) old->removeEventFilter(this);
    // Qt hides a widget it moves to another parent; one that was not hidden
    // on purpose should show with its new parent as it would have with the
    // old.
    const bool hiddenOnPurpose =
        testAttribute(Qt::WA_WState_ExplicitShowHide) && testAttribute(Qt::WA_WState_Hidden);
    QWidget::setParent(parent);
    if (parent) {
        parent->installEventFilter(this);
        if (!hiddenOnPurpose && parent->isVisible()) show();
        followParent();
        TForm* form = formOf(parent);
        if (!form) throw WidgetError::shapedImageOffForm();
        if (form->BorderStyle() != bsNone) form->SetBorderStyle(bsNone);
    }
    SetTop(0);
    SetLeft(0);
}

void TShapedImage::SetMask(TRegionType* mask) {
    if (!mask || mask == mask_.get()) return;
    mask_.reset(mask);
    mask_->SetOwner(this);
}

void TShapedImage::SetAlign(TAlign align) {
    align_ = align;
    followParent();
}

void TShapedImage::SetTop(int) {
    move(x(), 0);
}

void TShapedImage::SetLeft(int) {
    move(0, y());
}

void TShapedImage::SetWidth(int value) {
    resize(value, height());
    followParent();
}

void TShapedImage::SetHeight(int value) {
    resize(width(), value);
    followParent();
}

void TShapedImage::followParent() {
    if (align_ == alClient && parentWidget()) setGeometry(parentWidget()->rect());
}

bool TShapedImage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget() && event->type() == QEvent::Resize) followParent();
    return TImage::eventFilter(watched, event);
}

QWidget* TShapedImage::shapeTarget() const {
    QWidget* parent = parentWidget();
    if (TForm* form = formOf(parent)) return form;
    return parent;
}

void TShapedImage::ReadMask(InputCursor& source) {
    Mask2Value value = readMask2(source);
    maskSize_ = value.size;
    maskData_ = std::move(value.data);
    mask_->SetRegion(value.region ? std::make_unique<WindowRegion>(std::move(*value.region))
                                  : nullptr);
    if (designing_ || !mask_->Region()) return;
    if (QWidget* target = shapeTarget()) {
        target->setMask(mask_->Region()->toQRegion());
        mask_->MarkWindowShape();
    }
}

void TShapedImage::WriteMask(ByteSink& sink) const {
    writeMask2(sink, mask_->Region());
}

void TShapedImage::PictureChanged() {
    // Pictures here are always bitmaps, so there is no other kind to swap
    // for an empty bitmap; the image control's own reaction (size to the
    // picture, repaint) is deliberately not run.
    if (mask_ && mask_->Region()) mask_->ClearRegion();
}

namespace {

void setAlign(TShapedImage& image, const LayoutValue& value, const QString& name) {
    const QString align = value.toIdentifier(name);
    if (align == QLatin1String("alClient"))
        image.SetAlign(TShapedImage::alClient);
    else if (align == QLatin1String("alNone"))
        image.SetAlign(TShapedImage::alNone);
    else
        throw WidgetError::alignNotSupported(align);
}

void setMask2(TShapedImage& image, const LayoutValue& value, const QString&) {
    if (value.kind != LayoutValue::Bytes) throw WidgetError::mask2NeedsResource();
    MemoryInput input(value.bytes.constData(), std::size_t(value.bytes.size()));
    InputCursor source(input);
    image.ReadMask(source);
}

} // namespace

bool TShapedImage::ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) {
    using V = const LayoutValue&;
    using N = const QString&;
    // The component's stored names, in any letter case.
    static const PropertyTable<TShapedImage> properties(
        {
            {"left", [](TShapedImage& i, V v, N n) { i.SetLeft(v.toInt(n)); }},
            {"top", [](TShapedImage& i, V v, N n) { i.SetTop(v.toInt(n)); }},
            {"width", [](TShapedImage& i, V v, N n) { i.SetWidth(v.toInt(n)); }},
            {"height", [](TShapedImage& i, V v, N n) { i.SetHeight(v.toInt(n)); }},
            {"Align", setAlign},
            {"Draggable", [](TShapedImage& i, V v, N n) { i.SetDraggable(v.toBool(n)); }},
            {"Mask2", setMask2},
        },
        Qt::CaseInsensitive);
    return properties.apply(*this, name, value) || TImage::ApplyProperty(name, value, form);
}

void TShapedImage::mousePressEvent(QMouseEvent* event) {
    // Not passed on: a press on the component is the drag, nothing else.
    event->accept();
    if (event->button() != Qt::LeftButton || !parentWidget()) return;
    QWidget* moving = window();
    QWindow* handle = moving->windowHandle();
    if (handle && handle->startSystemMove()) return;
    dragging_ = true;
    dragStart_ = event->globalPosition().toPoint();
    windowStart_ = moving->pos();
}

void TShapedImage::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    if (dragging_ && (event->buttons() & Qt::LeftButton))
        window()->move(windowStart_ + event->globalPosition().toPoint() - dragStart_);
}

void TShapedImage::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() == Qt::LeftButton) dragging_ = false;
}

void registerShapedImage() {
    registerControlKind(QStringLiteral("TShapedImage"), [](TForm&, QWidget* parent) -> QObject* {
        auto image = std::make_unique<TShapedImage>();
        image->SetParent(parent);
        return image.release();
    });
}
