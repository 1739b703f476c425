// Stored properties on their way to the controls: the properties every
// control shares, each control's own table, fonts, events and the form's
// own, and the message for each property that does not fit.
#include "ControlProperties.h"

#include "Button.h"
#include "ControlKinds.h"
#include "Error.h"
#include "Form.h"
#include "GroupBox.h"
#include "Label.h"
#include "LayoutControl.h"
#include "Memo.h"
#include "TestSupport.h"
#include "Thrown.h"
#include "Timer.h"
#include "TrackBar.h"

#include <QPalette>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <memory>

namespace {

// A value as a layout line gives it: "5", "'text'", "True", "[fsBold]".
LayoutValue valueOf(const QString& text) {
    // Wraps the text as the one property P of a small object, so "5" becomes "object A: TForm, P =
    // 5, end" and goes through the real layout parser. The text has to parse to a property,
    // because front() on an empty list is undefined.
    return parseLayout(QStringLiteral("object A: TForm\n  P = %1\nend").arg(text))
        .properties.front()
        .second;
}

// A form whose layout is never loaded, with one handler that counts.
class CountingForm : public TForm {
public:
    // The FormProperties tests pass a path and call Create(), which reads that layout. The
    // fixture's form takes the default and gets its properties from applyProperty directly.
    explicit CountingForm(const QString& layout = QString()) : TForm(layout) {
        // Registered in the constructor, so the name Count is already known when Create() meets
        // OnCreate = Count. The sender is ignored, so calls adds up the events of every control
        // wired to it.
        RegisterHandler(QStringLiteral("Count"), [this](QObject*) { ++calls; });
    }
    int calls = 0;
};

// GoogleTest builds a new fixture for each test, so the count starts at 0 and no control carries
// over from one test to the next.
class ControlProperties : public ::testing::Test {
protected:
    // Applies name = value (layout text) to target; the message of what it
    // threw, or "".
    QString apply(QObject* target, const char* name, const QString& value) {
        // The value is parsed inside the lambda, so an Error from the parser comes back as a
        // message just like one from applyProperty.
        const std::optional<Error> error = caughtError(
            [&] { applyProperty(form, target, QString::fromLatin1(name), valueOf(value)); });
        return error ? error->message() : QString();
    }

    CountingForm form;
};

TEST_F(ControlProperties, SharedPropertiesPlaceSizeAndShowAControl) {
    auto* button = new TButton(form.ClientArea());
    button->setObjectName(QStringLiteral("Button1"));
    // Only the first entry spells out std::pair: the list's element type is deduced from it, and
    // the plain braces after it convert to that type. ParentFont, ParentColor and Font.Charset
    // only have to be accepted; nothing below reads them back.
    for (const auto& [name, value] : {std::pair{"Left", "12"},
                                      {"Top", "-3"},
                                      {"Width", "70"},
                                      {"Height", "25"},
                                      {"Caption", "'FIND EDGES >>>'"},
                                      {"Visible", "False"},
                                      {"Enabled", "False"},
                                      {"TabOrder", "4"},
                                      {"Color", "clRed"},
                                      {"ParentFont", "True"},
                                      {"ParentColor", "False"},
                                      {"Font.Name", "'DejaVu Sans'"},
                                      {"Font.Height", "-11"},
                                      {"Font.Style", "[fsBold, fsItalic]"},
                                      {"Font.Color", "clWhite"},
                                      {"Font.Charset", "DEFAULT_CHARSET"}})
        EXPECT_EQ(apply(button, name, QString::fromLatin1(value)), QString()) << name;
    // The negative Top has to survive as it is; a position above the parent's edge is not clamped
    // to 0.
    EXPECT_EQ(button->geometry(), QRect(12, -3, 70, 25));
    EXPECT_EQ(button->text(), QStringLiteral("FIND EDGES >>>"));
    // The stored wish is read instead of isVisible(): the form is never shown here, so isVisible()
    // would be false whatever the layout said.
    EXPECT_EQ(button->property("storedVisible"), QVariant(false));
    EXPECT_FALSE(button->isEnabled());
    EXPECT_EQ(button->property("tabOrder"), QVariant(4));
    EXPECT_EQ(button->palette().color(QPalette::Window), QColor(255, 0, 0));
    // Qt paints a child widget's Window colour only when this flag is set, so the palette entry
    // alone would not make the button red.
    EXPECT_TRUE(button->autoFillBackground());
    EXPECT_EQ(button->font().family(), QStringLiteral("DejaVu Sans"));
    // A Font.Height of -11 becomes 11 pixels, without its sign. A font sized in points would give
    // -1 here.
    EXPECT_EQ(button->font().pixelSize(), 11);
    EXPECT_TRUE(button->font().bold());
    EXPECT_TRUE(button->font().italic());
    EXPECT_FALSE(button->font().underline());
    // The font colour is looked for in the role Qt uses for the text on buttons, not in
    // WindowText.
    EXPECT_EQ(button->palette().color(QPalette::ButtonText), QColor(255, 255, 255));
}

TEST_F(ControlProperties, APropertyThatDoesNotFitIsNamed) {
    auto* label = new TLabel(form.ClientArea());
    label->setObjectName(QStringLiteral("Label1"));
    auto* timer = new TTimer(&form);
    timer->setObjectName(QStringLiteral("Timer1"));
    EXPECT_EQ(apply(label, "Wobble", "1"), QStringLiteral("Unknown property Wobble of Label1"));
    // Left is a shared property of controls, but a timer has no place on the form, so there it
    // counts as unknown.
    EXPECT_EQ(apply(timer, "Left", "1"), QStringLiteral("Unknown property Left of Timer1"));
    // Here the name is a known one and the control is what does not fit, so the message differs
    // from that for an unknown property.
    EXPECT_EQ(apply(new TMemo(form.ClientArea()), "Caption", "'x'"),
              QStringLiteral("Caption on a control without one"));
    EXPECT_EQ(apply(label, "Color", "clPink"), QStringLiteral("Unknown colour clPink"));
    EXPECT_EQ(apply(label, "Font.Size", "8"), QStringLiteral("Unknown font property Font.Size"));
    // A part of a property is named whole.
    EXPECT_EQ(apply(label, "Font.Height", "'big'"),
              QStringLiteral("Layout property Font.Height needs a number"));
    EXPECT_EQ(apply(label, "Left", "'x'"), QStringLiteral("Layout property Left needs a number"));
    EXPECT_EQ(
        thrownMessage([&] { createControl(QStringLiteral("TSpinner"), form, form.ClientArea()); }),
        QStringLiteral("Class TSpinner not found"));
}

// First four events are wired to one handler and fired, one from each control, so the count must
// reach 4. Then come the pairs of event and control that must be refused.
TEST_F(ControlProperties, EventsReachTheFormsHandlers) {
    auto* button = new TButton(form.ClientArea());
    auto* label = new TLabel(form.ClientArea());
    auto* slider = new TTrackBar(form.ClientArea());
    auto* group = new TGroupBox(form.ClientArea());
    auto* timer = new TTimer(&form);
    EXPECT_EQ(apply(button, "OnClick", "Count"), QString());
    EXPECT_EQ(apply(label, "OnClick", "Count"), QString());
    EXPECT_EQ(apply(slider, "OnChange", "Count"), QString());
    EXPECT_EQ(apply(timer, "OnTimer", "Count"), QString());
    button->click();
    // Gives the label a size that holds the point (5, 5) clicked next.
    label->resize(20, 10);
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, 5));
    // A Qt slider reports a change only when its value really differs, so the test moves one step
    // from wherever the slider stands.
    slider->setValue(slider->value() + 1);
    // Single shot has to be set before the timer starts: with an interval of 0 a repeating timer
    // would go on firing and could push the count past 4.
    timer->setSingleShot(true);
    timer->SetInterval(0);
    timer->SetEnabled(true);
    // The timer fires only from an event loop, which qWaitFor runs until the count is reached or
    // its time is up. The check after it prints the actual count on failure.
    EXPECT_TRUE(QTest::qWaitFor([&] { return form.calls == 4; }));
    EXPECT_EQ(form.calls, 4);

    EXPECT_EQ(apply(button, "OnClick", "Nobody"),
              QStringLiteral("Layout names a missing handler Nobody"));
    // Count is a registered handler, so in this and the next two checks the refusal can only come
    // from the control, not from a missing name.
    EXPECT_EQ(apply(group, "OnClick", "Count"),
              QStringLiteral("OnClick on a control that cannot be clicked"));
    EXPECT_EQ(apply(button, "OnChange", "Count"),
              QStringLiteral("OnChange on a control without changes"));
    EXPECT_EQ(apply(button, "OnTimer", "Count"),
              QStringLiteral("OnTimer on a control that is not a timer"));
    EXPECT_EQ(apply(button, "OnHover", "Count"), QStringLiteral("Unknown event OnHover"));
    // Only the form itself is created.
    EXPECT_EQ(apply(button, "OnCreate", "Count"), QStringLiteral("Unknown event OnCreate"));
    // Only acceptance is checked here, as Create() is not called; the form loaded from a file
    // further down shows the handler running.
    EXPECT_EQ(apply(&form, "OnCreate", "Count"), QString());
}

TEST_F(ControlProperties, EachControlTakesItsOwn) {
    auto* slider = new TTrackBar(form.ClientArea());
    // Min and Max come before Position because a Qt slider clamps its value to the range it has at
    // that moment. TickStyle, SelStart and SelEnd only have to be accepted.
    for (const auto& [name, value] : {std::pair{"Min", "-5"},
                                      {"Max", "300"},
                                      {"Position", "49"},
                                      {"Frequency", "10"},
                                      {"LineSize", "2"},
                                      {"PageSize", "20"},
                                      {"Orientation", "trVertical"},
                                      {"TickMarks", "tmBoth"},
                                      {"TickStyle", "tsAuto"},
                                      {"SelStart", "0"},
                                      {"SelEnd", "0"}})
        EXPECT_EQ(apply(slider, name, QString::fromLatin1(value)), QString()) << name;
    EXPECT_EQ(slider->minimum(), -5);
    EXPECT_EQ(slider->maximum(), 300);
    EXPECT_EQ(slider->Position(), 49);
    EXPECT_EQ(slider->tickInterval(), 10);
    EXPECT_EQ(slider->singleStep(), 2);
    EXPECT_EQ(slider->pageStep(), 20);
    EXPECT_EQ(slider->orientation(), Qt::Vertical);
    EXPECT_EQ(slider->tickPosition(), QSlider::TicksBothSides);

    auto* label = new TLabel(form.ClientArea());
    // AutoSize is turned off before the caption is set, so the label must stay at 3 by 3 although
    // the text needs far more room.
    EXPECT_EQ(apply(label, "AutoSize", "False"), QString());
    label->resize(3, 3);
    EXPECT_EQ(apply(label, "Caption", "'DEPTH =  147'"), QString());
    EXPECT_EQ(label->Caption(), QStringLiteral("DEPTH =  147"));
    EXPECT_EQ(label->size(), QSize(3, 3));

    auto* memo = new TMemo(form.ClientArea());
    for (const auto& [name, value] : {std::pair{"Lines.Strings", "'one' + 'two'"},
                                      {"ReadOnly", "True"},
                                      {"WordWrap", "False"},
                                      {"ScrollBars", "ssVertical"}})
        EXPECT_EQ(apply(memo, name, QString::fromLatin1(value)), QString()) << name;
    // The plus sign joins string pieces into one string, so 'one' + 'two' is a single line
    // "onetwo" and not two lines.
    EXPECT_EQ(memo->Lines(), QStringList{QStringLiteral("onetwo")});
    EXPECT_TRUE(memo->isReadOnly());
    EXPECT_EQ(memo->lineWrapMode(), QPlainTextEdit::NoWrap);
    // ssVertical allows a vertical bar that shows when the text needs it, not a permanent one, and
    // rules out the horizontal bar.
    EXPECT_EQ(memo->verticalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    EXPECT_EQ(memo->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    auto* timer = new TTimer(&form);
    EXPECT_EQ(apply(timer, "Interval", "5000"), QString());
    EXPECT_EQ(apply(timer, "Enabled", "True"), QString());
    EXPECT_EQ(timer->Interval(), 5000);
    EXPECT_TRUE(timer->Enabled());
}

// Each setter records the name it was handed, which shows both whether an entry was found and
// which spelling reached it.
TEST(PropertyTable, FindsItsNamesAsAskedAndNamesTheWholeProperty) {
    struct Target {
        QString seen;
    };
    const PropertyTable<Target> exact = {
        {"Left", [](Target& t, const LayoutValue&, const QString& n) { t.seen = n; }},
    };
    // The second argument makes the lookup ignore case; without it, as in the table above, names
    // must match exactly.
    const PropertyTable<Target> anyCase(
        {{"Left", [](Target& t, const LayoutValue&, const QString& n) { t.seen = n; }}},
        Qt::CaseInsensitive);
    const LayoutValue value = valueOf(QStringLiteral("1"));
    Target t;
    // apply reports a name it does not find by returning false, which leaves it to the caller to
    // try elsewhere or to raise an error.
    EXPECT_FALSE(exact.apply(t, QStringLiteral("left"), value));
    EXPECT_TRUE(exact.apply(t, QStringLiteral("Left"), value));
    EXPECT_EQ(t.seen, QStringLiteral("Left"));
    EXPECT_TRUE(anyCase.apply(t, QStringLiteral("lEFT"), value));
    // The setter gets the name as the caller wrote it, "lEFT", not the table's own "Left".
    EXPECT_EQ(t.seen, QStringLiteral("lEFT"));
    // The entry is still looked up as "Left", but the setter is given the longer name, so a
    // message about a part can name the whole property.
    EXPECT_TRUE(exact.apply(t, QStringLiteral("Left"), value, QStringLiteral("Anchor.Left")));
    EXPECT_EQ(t.seen, QStringLiteral("Anchor.Left"));
    EXPECT_FALSE(anyCase.apply(t, QStringLiteral("Top"), value));
}

// A form's own properties come first, the rest are those of any control.
TEST(FormProperties, TheFormTakesItsOwnThenThoseOfAnyControl) {
    // The directory is deleted with this object, so it has to outlive the call to Create() that
    // reads the file.
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Form9.layout"));
    // Position, OldCreateOrder, PixelsPerInch and TextHeight have no check of their own below;
    // they must only let Create() finish without an error.
    ASSERT_TRUE(writeAllBytes(path, "object Form9: TForm9\n"
                                    "  Left = 30\n  Top = 40\n"
                                    "  ClientWidth = 200\n  ClientHeight = 100\n"
                                    "  BorderStyle = bsSingle\n  FormStyle = fsStayOnTop\n"
                                    "  Caption = 'NINE'\n  Color = clWhite\n  Visible = True\n"
                                    "  Position = poDesigned\n  OldCreateOrder = False\n"
                                    "  PixelsPerInch = 96\n  TextHeight = 13\n"
                                    "  Enabled = False\n  OnCreate = Count\nend\n"));
    CountingForm form(path);
    form.Create();
    EXPECT_EQ(form.objectName(), QStringLiteral("Form9"));
    EXPECT_EQ(QPoint(form.Left(), form.Top()), QPoint(30, 40));
    // The size comes from ClientWidth and ClientHeight; the layout gives no Width or Height.
    EXPECT_EQ(form.size(), QSize(200, 100));
    EXPECT_EQ(form.BorderStyle(), bsSingle);
    EXPECT_EQ(form.FormStyle(), fsStayOnTop);
    EXPECT_EQ(form.windowTitle(), QStringLiteral("NINE"));
    EXPECT_EQ(form.palette().color(QPalette::Window), QColor(255, 255, 255));
    EXPECT_TRUE(form.StoredVisible());
    EXPECT_FALSE(form.isEnabled());
    // OnCreate ran exactly once during Create().
    EXPECT_EQ(form.calls, 1);
}

TEST(FormProperties, AnUnknownBorderStyleIsNamed) {
    const QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Form9.layout"));
    ASSERT_TRUE(writeAllBytes(path, "object Form9: TForm9\n  BorderStyle = bsRound\nend\n"));
    CountingForm form(path);
    // The form is built outside the lambda, so the error has to come from Create(), when the
    // layout is applied, and not from the constructor.
    EXPECT_EQ(thrownMessage([&] { form.Create(); }),
              QStringLiteral("Unknown border style bsRound"));
}

} // namespace
