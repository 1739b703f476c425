// TShapedImage: an image control that turns the form it lies on into a
// shaped window. It carries a window region, stored with the form's layout
// as Mask2; when the layout is loaded the region becomes the shape of the
// form, which then shows and takes mouse input only inside it. Placed on a
// form it makes the form borderless and pins itself to the form's top-left
// corner, filling the form; a left-button press on it drags the form.
//
// The shape comes as ready-made rectangles (see Mask2.h), never from the
// picture's pixels.
#pragma once

#include "ImageControl.h"
#include "RegionType.h"

#include <QByteArray>
#include <QPoint>
#include <cstdint>
#include <memory>

class ByteSink;
class InputCursor;
class TForm;

class TShapedImage : public TImage {
    Q_OBJECT
public:
    enum TAlign { alNone, alClient };

    TShapedImage();
    ~TShapedImage() override;

    // Gives the component a new parent (or none). Placed on a form (or a
    // form's client area), the form becomes borderless. Any other parent
    // raises "Drop the ShapedImage on a FORM!" after the component has
    // moved onto it. In every other case top and left end up 0.
    void SetParent(QWidget* parent);

    TRegionType* Mask() const { return mask_.get(); }
    // Takes over mask (null is ignored) and releases the mask object it
    // replaces together with that object's region.
    void SetMask(TRegionType* mask);

    const QByteArray& MaskData() const { return maskData_; }
    std::int32_t MaskSize() const { return maskSize_; }

    // Stored and kept, but a left-button press drags whatever its value.
    bool Draggable() const { return draggable_; }
    void SetDraggable(bool draggable) { draggable_ = draggable; }

    TAlign Align() const { return align_; }
    void SetAlign(TAlign align);

    // The stored position and size. Top and left always stay 0; width and
    // height go to the control's size (and with alClient the parent gives
    // the component its client size again).
    int top() const { return y(); }
    int left() const { return x(); }
    virtual void SetTop(int value);
    virtual void SetLeft(int value);
    virtual void SetWidth(int value);
    virtual void SetHeight(int value);

    // Design mode: the region is read and kept, but the window keeps its
    // rectangle. Components start in the mode set by SetDesigningByDefault.
    bool Designing() const { return designing_; }
    void SetDesigning(bool designing) { designing_ = designing; }
    static void SetDesigningByDefault(bool designing);

    // The stored value Mask2. ReadMask reads N and the region data that
    // follows, builds the region and, outside design mode and on a parent,
    // makes it the parent window's shape. WriteMask describes the current
    // region, or writes N = 0 when there is none.
    void ReadMask(InputCursor& source);
    void WriteMask(ByteSink& sink) const;

    // Any change of the picture drops the region; a window already shaped
    // keeps its shape.
    void PictureChanged() override;

    bool ApplyProperty(const QString& name, const LayoutValue& value, TForm& form) override;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followParent();
    QWidget* shapeTarget() const;

    std::unique_ptr<TRegionType> mask_;
    QByteArray maskData_;
    std::int32_t maskSize_ = 0;
    bool draggable_ = true;
    TAlign align_ = alClient;
    bool designing_;
    // A move the component does itself where the window manager offers
    // none: where the press was, and where the window stood then.
    bool dragging_ = false;
    QPoint dragStart_;
    QPoint windowStart_;
};

// Lets layouts hold a TShapedImage. Call once before loading any layout.
void registerShapedImage();
