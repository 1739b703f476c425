// The shaped image component on forms built in memory and loaded from
// layouts: the parent rule, the pinned position, the stored shape in and
// out, what a picture change does to the region, and the drag.
//
// The offscreen platform keeps a window's mask without applying it, so these
// tests read the mask back; what a shaped window shows on a real screen is
// tested under an X server.
#include "ShapedImage.h"

#include "ByteInput.h"
#include "ByteSink.h"
#include "Form.h"
#include "Mask2.h"
#include "TestSupport.h"
#include "Thrown.h"

#include <QApplication>
#include <QGroupBox>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Exercises TShapedImage from outside, comparing what it does to its form with the committed shape
// asset. Stored shapes travel through read() into the component and come back through written(),
// while regionOf() parses the same bytes separately to give the mask a window should have. The
// fixtures build on each other: the base one loads the asset and resets the design default, the
// layout one adds layout files, and the on-screen one shows a form and sends it mouse events.
// Where a form is involved it is set as parent before the shape is read.
QByteArray shapeAsset() {
    return readAllBytes(sourcePath("resources/shape/splash.mask2"));
}

// A value without a region gives an empty QRegion, which an unshaped window's mask would equal.
// Tests that expect a shape therefore gain from checking that the mask is not empty as well.
QRegion regionOf(const QByteArray& mask2) {
    MemoryInput input(mask2.constData(), std::size_t(mask2.size()));
    InputCursor source(input);
    const Mask2Value value = readMask2(source);
    return value.region ? value.region->toQRegion() : QRegion();
}

// Collects what the component writes now, including the leading four-byte count, so the result can
// be compared directly with a whole asset.
QByteArray written(const TShapedImage& image) {
    MemorySink sink;
    image.WriteMask(sink);
    return sink.bytes();
}

// The input and its cursor refer to the caller's bytes and last only for this call.
void read(TShapedImage& image, const QByteArray& bytes) {
    MemoryInput input(bytes.constData(), std::size_t(bytes.size()));
    InputCursor source(input);
    image.ReadMask(source);
}

// A form of the splash's size; its layout is never loaded.
std::unique_ptr<TForm> splashSizedForm() {
    auto form = std::make_unique<TForm>(QString());
    form->SetBorderStyle(bsToolWindow);
    form->SetClientWidth(756);
    form->SetClientHeight(341);
    return form;
}

class ShapedImage : public ::testing::Test {
protected:
    void SetUp() override {
        registerShapedImage();
        // The design default is static and so shared by all tests in the process. It is set here
        // before a test makes its first component.
        TShapedImage::SetDesigningByDefault(false);
        asset = shapeAsset();
        ASSERT_FALSE(asset.isEmpty());
    }
    // Runs even after a fatal assertion in the test body, so a test that switches the default on
    // cannot pass it on to the next.
    void TearDown() override { TShapedImage::SetDesigningByDefault(false); }

    QByteArray asset;
};

TEST_F(ShapedImage, StartsWithoutRegionDraggableAndFillingItsParent) {
    TShapedImage image;
    ASSERT_NE(image.Mask(), nullptr);
    EXPECT_EQ(image.Mask()->Owner(), &image);
    EXPECT_EQ(image.Mask()->Region(), nullptr);
    EXPECT_TRUE(image.Draggable());
    EXPECT_EQ(image.Align(), TShapedImage::alClient);
    EXPECT_EQ(image.MaskSize(), 0);
    EXPECT_TRUE(image.MaskData().isEmpty());
    // Four zero bytes are a count of zero with no region data after it.
    EXPECT_EQ(written(image), QByteArray(4, '\0'));
}

// --- parent rule and position ----------------------------------------------

TEST_F(ShapedImage, OnAFormMakesItBorderlessAndSitsAtTheTopLeft) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    // Without alNone the image would fill its parent, and a position of (0, 0) would prove nothing
    // about the parent rule.
    image->SetAlign(TShapedImage::alNone);
    image->move(30, 40);
    // From here the form is the Qt parent and deletes the image, which is why the tests create it
    // with new and do not delete it.
    image->SetParent(form.get());
    EXPECT_EQ(image->parentWidget(), form.get());
    EXPECT_EQ(form->BorderStyle(), bsNone);
    EXPECT_EQ(image->top(), 0);
    EXPECT_EQ(image->left(), 0);
}

TEST_F(ShapedImage, OnTheClientAreaOfAScrollingFormTakesThatForm) {
    auto form = std::make_unique<TForm>(QString());
    form->SetBorderStyle(bsSizeable);
    // Confirms that the form really has a separate client area. If both were the same widget, the
    // test would only repeat the plain form case.
    ASSERT_NE(form->ClientArea(), form.get());
    auto* image = new TShapedImage;
    EXPECT_NO_THROW(image->SetParent(form->ClientArea()));
    EXPECT_EQ(form->BorderStyle(), bsNone);
}

TEST_F(ShapedImage, WithoutParentRaisesNothingAndSitsAtTheTopLeft) {
    auto form = splashSizedForm();
    // Declared after the form, so it is destroyed first and leaves the form's children before the
    // form deletes them.
    TShapedImage image;
    image.SetAlign(TShapedImage::alNone);
    image.SetParent(form.get());
    // Moves the image off the corner after parenting, so the zeros below must come from the call
    // that removes the parent.
    image.move(30, 40);
    EXPECT_NO_THROW(image.SetParent(nullptr));
    EXPECT_EQ(image.parentWidget(), nullptr);
    EXPECT_EQ(image.top(), 0);
    EXPECT_EQ(image.left(), 0);
}

TEST_F(ShapedImage, OnAnythingButAFormRaisesAndStaysWhereItWas) {
    QWidget notAForm;
    auto* image = new TShapedImage;
    image->SetAlign(TShapedImage::alNone);
    image->move(30, 40);
    EXPECT_EQ(thrownMessage([&] { image->SetParent(&notAForm); }),
              QStringLiteral("Drop the ShapedImage on a FORM!"));
    // The exception comes after the widget has been reparented. The image therefore belongs to
    // notAForm, which deletes it, and its position has not been reset.
    EXPECT_EQ(image->parentWidget(), &notAForm);
    EXPECT_EQ(image->pos(), QPoint(30, 40));
}

TEST_F(ShapedImage, TopAndLeftStayZeroWhateverIsSet) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    image->SetAlign(TShapedImage::alNone);
    image->SetParent(form.get());
    // Covers a negative value, zero itself, small offsets and one far outside the form; the value
    // is printed when a check fails.
    for (int value : {-12, 0, 1, 45, 100000}) {
        image->SetTop(value);
        image->SetLeft(value);
        EXPECT_EQ(image->top(), 0) << value;
        EXPECT_EQ(image->left(), 0) << value;
    }
}

TEST_F(ShapedImage, WidthAndHeightGoToTheControlUnlessItFillsItsParent) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    image->SetParent(form.get());
    image->SetAlign(TShapedImage::alNone);
    image->SetWidth(120);
    image->SetHeight(33);
    EXPECT_EQ(image->size(), QSize(120, 33));

    image->SetAlign(TShapedImage::alClient);
    image->SetWidth(120);
    image->SetHeight(33);
    // The 120 by 33 request has no effect while the image fills its parent, so it has the form's
    // client size of 756 by 341.
    EXPECT_EQ(image->size(), QSize(756, 341));
    // A hidden window hands out its new size when it is shown.
    form->SetClientWidth(500);
    form->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    EXPECT_EQ(image->size(), QSize(500, 341));
}

// --- the stored shape ------------------------------------------------------

TEST_F(ShapedImage, CountZeroLeavesNoRegionAndTheWindowUnshaped) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    image->SetParent(form.get());
    read(*image, QByteArray(4, '\0'));
    EXPECT_EQ(image->Mask()->Region(), nullptr);
    EXPECT_TRUE(form->mask().isEmpty());
    // The empty state survives a round trip: a count of zero is read and a count of zero is
    // written.
    EXPECT_EQ(written(*image), QByteArray(4, '\0'));
}

TEST_F(ShapedImage, ShapesItsFormWithTheStoredRegion) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    image->SetParent(form.get());
    read(*image, asset);
    ASSERT_NE(image->Mask()->Region(), nullptr);
    EXPECT_TRUE(image->Mask()->IsWindowShape());
    // Needed beside the next check, because two empty regions also have an empty difference.
    EXPECT_FALSE(form->mask().isEmpty());
    // xored leaves the pixels that are in just one of the regions, so an empty result means equal
    // coverage however the rectangles are split.
    EXPECT_TRUE(form->mask().xored(regionOf(asset)).isEmpty());
    // MaskSize and MaskData cover the region data only, so the four count bytes at the front of
    // the asset are left out.
    EXPECT_EQ(image->MaskSize(), asset.size() - 4);
    EXPECT_EQ(image->MaskData(), asset.mid(4));
    EXPECT_EQ(written(*image), asset);
}

TEST_F(ShapedImage, InDesignModeKeepsTheRegionAndWritesItBackByteForByte) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    // Design mode is switched on before the image gets its parent and its shape, so neither step
    // runs with the ordinary behaviour first.
    image->SetDesigning(true);
    image->SetParent(form.get());
    read(*image, asset);
    ASSERT_NE(image->Mask()->Region(), nullptr);
    // The region stays with the mask object instead of becoming the window's shape, and the form's
    // own mask stays empty.
    EXPECT_TRUE(image->Mask()->OwnsRegion());
    EXPECT_TRUE(form->mask().isEmpty());
    EXPECT_EQ(written(*image), asset);
}

// With no form to shape, the region stays with the mask object even outside design mode, and it
// can still be written back unchanged.
TEST_F(ShapedImage, WithoutParentKeepsTheRegionItsOwn) {
    TShapedImage image;
    read(image, asset);
    EXPECT_TRUE(image.Mask()->OwnsRegion());
    EXPECT_EQ(written(image), asset);
}

TEST_F(ShapedImage, MalformedRegionDataLeavesTheWindowUnshapedQuietly) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    image->SetParent(form.get());
    QByteArray spoilt = asset;
    // Byte 4 is the low byte of dwSize, just after the count, so 32 becomes 40. The count still
    // matches the data, and only the header check can refuse the block.
    spoilt[4] = 40; // dwSize
    EXPECT_NO_THROW(read(*image, spoilt));
    EXPECT_EQ(image->Mask()->Region(), nullptr);
    EXPECT_TRUE(form->mask().isEmpty());
    // The size still reports the data as it was read, although no region came of it and the next
    // check finds only a zero count written.
    EXPECT_EQ(image->MaskSize(), spoilt.size() - 4);
    EXPECT_EQ(written(*image), QByteArray(4, '\0'));
}

TEST_F(ShapedImage, APictureChangeDropsTheRegionButTheWindowKeepsItsShape) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    image->SetParent(form.get());
    read(*image, asset);
    // Assigning through the reference that picture() returns is the change under test; no setter
    // is called.
    image->picture() = Picture(3, 2, 24);
    EXPECT_EQ(image->Mask()->Region(), nullptr);
    EXPECT_EQ(written(*image), QByteArray(4, '\0'));
    // The mask object has let go of its region, but the form keeps the shape it was given earlier.
    EXPECT_TRUE(form->mask().xored(regionOf(asset)).isEmpty());
}

TEST_F(ShapedImage, APictureChangeInDesignModeReleasesTheRegion) {
    TShapedImage image;
    image.SetDesigning(true);
    read(image, asset);
    // Even an empty picture counts as a change, here without any parent.
    image.picture() = Picture();
    EXPECT_EQ(image.Mask()->Region(), nullptr);
    EXPECT_EQ(written(image), QByteArray(4, '\0'));
}

TEST_F(ShapedImage, TheWindowKeepsItsShapeWhenTheComponentGoes) {
    auto form = splashSizedForm();
    auto* image = new TShapedImage;
    image->SetParent(form.get());
    read(*image, asset);
    // Deleting the image also takes it out of the form's children, so the form does not delete it
    // a second time.
    delete image;
    EXPECT_TRUE(form->mask().xored(regionOf(asset)).isEmpty());
}

TEST_F(ShapedImage, AnAssignedMaskReplacesTheOldOne) {
    TShapedImage image;
    read(image, asset);
    // The image adopts this very object, as the pointer and Owner checks show, so the test does
    // not delete it.
    TRegionType* replacement = new TRegionType;
    image.SetMask(replacement);
    EXPECT_EQ(image.Mask(), replacement);
    EXPECT_EQ(replacement->Owner(), &image);
    // The replacement has no region, so nothing of the shape read earlier is written any more.
    EXPECT_EQ(written(image), QByteArray(4, '\0'));
    // Null is ignored and the current mask stays. Assigning the mask to itself, as done next, must
    // likewise leave it in place and alive.
    image.SetMask(nullptr);
    EXPECT_EQ(image.Mask(), replacement);
    image.SetMask(image.Mask());
    EXPECT_EQ(image.Mask(), replacement);
}

// --- layouts ---------------------------------------------------------------

class ShapedImageLayout : public ShapedImage {
protected:
    // Uses EXPECT because a gtest ASSERT can only stand in a function returning void. A second
    // call in the same test would overwrite the file.
    QString layoutFile(const QString& text) {
        const QString path = dir.filePath(QStringLiteral("Test.layout"));
        EXPECT_TRUE(writeAllBytes(path, text.toUtf8()));
        return path;
    }

    // The splash's layout, on a sizeable form so the component has to make
    // it borderless.
    static QString splashLayout() {
        // The size matches splashSizedForm, and Mask2 names the asset that the fixture loads, so
        // the resulting mask and bytes can be compared with it.
        return QStringLiteral("object Form9: TForm\n"
                              "  Left = 45\n"
                              "  Top = 12\n"
                              "  BorderStyle = bsSizeable\n"
                              "  ClientHeight = 341\n"
                              "  ClientWidth = 756\n"
                              "  Color = clRed\n"
                              "  object ShapedImage1: TShapedImage\n"
                              "    left = 0\n"
                              "    top = 0\n"
                              "    width = 756\n"
                              "    height = 341\n"
                              "    Align = alClient\n"
                              "    AutoSize = True\n"
                              "    Picture.Bitmap = Empty\n"
                              "    Visible = False\n"
                              "    Mask2 = @shape/splash.mask2\n"
                              "  end\n"
                              "end\n");
    }

    // gtest builds a new fixture for each test, so each has its own directory, which is removed
    // with it.
    QTemporaryDir dir;
};

TEST_F(ShapedImageLayout, ShapesTheFormItIsLoadedOn) {
    TForm form(layoutFile(splashLayout()));
    form.Create();
    auto* image = form.Component<TShapedImage>(QStringLiteral("ShapedImage1"));
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(form.BorderStyle(), bsNone);
    // The layout hides the image, yet the form still takes its shape.
    EXPECT_TRUE(image->isHidden());
    EXPECT_EQ(image->pos(), QPoint(0, 0));
    EXPECT_TRUE(image->Mask()->IsWindowShape());
    EXPECT_TRUE(form.mask().xored(regionOf(asset)).isEmpty());
}

TEST_F(ShapedImageLayout, InDesignModeLeavesTheFormRectangular) {
    // Create makes the component and loads its shape in one go, so the test cannot call
    // SetDesigning on it in between. The default has to be set before.
    TShapedImage::SetDesigningByDefault(true);
    TForm form(layoutFile(splashLayout()));
    form.Create();
    auto* image = form.Component<TShapedImage>(QStringLiteral("ShapedImage1"));
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(form.mask().isEmpty());
    EXPECT_EQ(written(*image), asset);
}

TEST_F(ShapedImageLayout, RefusesAParentThatIsNotAForm) {
    TForm form(layoutFile(QStringLiteral("object Form9: TForm\n"
                                         "  object GroupBox1: TGroupBox\n"
                                         "    object ShapedImage1: TShapedImage\n"
                                         "    end\n"
                                         "  end\n"
                                         "end\n")));
    // The form is constructed outside the lambda, so the message can only come from Create, when
    // the image is put on the group box.
    EXPECT_EQ(thrownMessage([&] { form.Create(); }),
              QStringLiteral("Drop the ShapedImage on a FORM!"));
}

// --- mouse and background ---------------------------------------------------

class ShapedImageOnScreen : public ShapedImage {
protected:
    void SetUp() override {
        ShapedImage::SetUp();
        form = std::make_unique<TForm>(QString());
        form->SetColor(Qt::red);
        form->SetClientWidth(200);
        form->SetClientHeight(80);
        image = new TShapedImage;
        image->SetParent(form.get());
        form->SetLeft(100);
        form->SetTop(120);
        form->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        // Read back after the window is exposed instead of assuming (100, 120), so the drag tests
        // measure from where the window really is.
        start = form->pos();
    }

    // Delivers the event straight to the image and returns once it is handled. held is the button
    // state after the event: the button itself on a press, none on a release.
    void send(QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons held, QPoint local,
              QPoint global) {
        QMouseEvent event(type, QPointF(local), QPointF(global), button, held, Qt::NoModifier);
        QApplication::sendEvent(image, &event);
    }

    // Presses at (10, 10), moves the mouse by (dx, dy), releases.
    void drag(Qt::MouseButton button, int dx, int dy) {
        const QPoint local(10, 10);
        // Taken once, before the press. The window moves during the drag, so mapping the point
        // again later would add that movement to the mouse's path.
        const QPoint global = image->mapToGlobal(local);
        send(QEvent::MouseButtonPress, button, button, local, global);
        // A move has no button of its own, so the pressed one appears only in held. The point may
        // lie outside the image, as (40, -10) does for a drag by (30, -20), and still arrives.
        send(QEvent::MouseMove, Qt::NoButton, button, local + QPoint(dx, dy),
             global + QPoint(dx, dy));
        send(QEvent::MouseButtonRelease, button, Qt::NoButton, local + QPoint(dx, dy),
             global + QPoint(dx, dy));
    }

    std::unique_ptr<TForm> form;
    // Owned by the form through the Qt parent link; the fixture only refers to it.
    TShapedImage* image = nullptr;
    QPoint start;
};

TEST_F(ShapedImageOnScreen, ALeftButtonDragMovesTheWindow) {
    drag(Qt::LeftButton, 30, -20);
    EXPECT_EQ(form->pos(), start + QPoint(30, -20));
}

TEST_F(ShapedImageOnScreen, ALeftButtonDragMovesTheWindowEvenWhenNotDraggable) {
    // Turning Draggable off does not stop a left button drag: the window moves by the full
    // distance all the same.
    image->SetDraggable(false);
    drag(Qt::LeftButton, 15, 25);
    EXPECT_EQ(form->pos(), start + QPoint(15, 25));
}

TEST_F(ShapedImageOnScreen, OtherButtonsDoNothing) {
    drag(Qt::RightButton, 30, 20);
    drag(Qt::MiddleButton, 30, 20);
    // The start position must survive both drags; movement by either one would show here.
    EXPECT_EQ(form->pos(), start);
}

TEST_F(ShapedImageOnScreen, DrawsNoBackgroundOverItsParent) {
    ASSERT_TRUE(image->isVisible());
    const QImage shot = form->grab().toImage();
    // The middle of the 200 by 80 client area lies under the image, which fills it and has no
    // picture, so the form's red must show through.
    EXPECT_EQ(QColor(shot.pixel(100, 40)), QColor(Qt::red));
}

} // namespace
