// The stored layouts' faults, each with the message and line it gives: a
// layout that does not load must say where and why, since the windows are
// built from nothing else.
#include "Layout.h"

#include "CaseNames.h"
#include "TestSupport.h"
#include "Thrown.h"

#include <gtest/gtest.h>

namespace {

// Feeds broken layout texts to parseLayout and compares the whole message thrown, line number
// included, with the one in the table. Each case is an aggregate: its first string fills the
// NamedCase base, the other two the fields in their order. Two single tests cover faults outside
// that table: a resource that cannot be found, and values that parse but are refused when
// converted to another kind.
struct LayoutFault : NamedCase<LayoutFault> {
    // UTF-8, with \n between the lines; messages count lines from 1.
    const char* text;
    const char* message;
};

class BrokenLayout : public ::testing::TestWithParam<LayoutFault> {};

TEST_P(BrokenLayout, SaysWhereAndWhy) {
    EXPECT_EQ(thrownMessage([&] { parseLayout(QString::fromUtf8(GetParam().text)); }),
              QString::fromUtf8(GetParam().message));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, BrokenLayout,
    ::testing::Values(
        LayoutFault{"UnterminatedString", "object A: TForm\n  Caption = 'open\nend",
                    "Layout error in line 2: unterminated string"},
        LayoutFault{"MissingValue", "object A: TForm\n  Left =\nend",
                    "Layout error in line 2: missing value"},
        LayoutFault{"TextAfterString", "object A: TForm\n  Caption = 'a' 'b'\nend",
                    "Layout error in line 2: unexpected text after string"},
        LayoutFault{"NoStringAfterPlus", "object A: TForm\n  Caption = 'a' +\nend",
                    "Layout error in line 2: expected a string after +"},
        LayoutFault{"UnterminatedSet", "object A: TForm\n  Font.Style = [fsBold\nend",
                    "Layout error in line 2: unterminated set"},
        LayoutFault{"BadValue", "object A: TForm\n  Left = 1x\nend",
                    "Layout error in line 2: bad value 1x"},
        LayoutFault{"MissingResource", "object A: TForm\n  Picture.Data = @no/such.bmp\nend",
                    "Layout error in line 2: missing resource no/such.bmp"},
        LayoutFault{"SecondRoot", "object A: TForm\nend\n# another\nobject B: TForm\nend",
                    "Layout error in line 4: a second root object"},
        LayoutFault{"EndWithoutObject", "end", "Layout error in line 1: end without object"},
        LayoutFault{"PropertyOutsideObject", "Left = 1",
                    "Layout error in line 1: property outside an object"},
        LayoutFault{"UnreadableLine", "object A: TForm\n  ???\nend",
                    "Layout error in line 2: cannot read \"???\""},
        LayoutFault{"MissingEnd", "object A: TForm\n  Left = 1\n  Top = 2",
                    "Layout error in line 3: missing end"},
        LayoutFault{"NoObject", "# nothing here\n", "Layout error in line 1: no object"}),
    caseName);

TEST(Layout, AResourceThatIsNotThereIsNamed) {
    // No line number here, unlike the parser's faults: the message gives the full resource path
    // instead.
    EXPECT_EQ(thrownMessage([] { loadLayout(QStringLiteral(":/layouts/NoSuch.layout")); }),
              QStringLiteral("Resource :/layouts/NoSuch.layout not found"));
}

TEST(Layout, AValueOfAnotherKindNamesItsProperty) {
    // This text must parse without a fault, since a value's kind is checked only when a caller
    // asks for it.
    const LayoutObject form = parseLayout(QStringLiteral(
        "object A: TForm\n  Left = 'x'\n  Caption = 5\n  Color = [a]\n  Visible = Maybe\nend"));
    // An assertion that ends the test, because the indexing below needs all four entries, in the
    // order of the text.
    ASSERT_EQ(form.properties.size(), 4);
    const LayoutValue& left = form.properties[0].second;
    const LayoutValue& caption = form.properties[1].second;
    const LayoutValue& color = form.properties[2].second;
    const LayoutValue& visible = form.properties[3].second;
    EXPECT_EQ(thrownMessage([&] { left.toInt(QStringLiteral("Left")); }),
              QStringLiteral("Layout property Left needs a number"));
    EXPECT_EQ(thrownMessage([&] { caption.toString(QStringLiteral("Caption")); }),
              QStringLiteral("Layout property Caption needs a string"));
    // A set is no name, even when its single element is one.
    EXPECT_EQ(thrownMessage([&] { color.toIdentifier(QStringLiteral("Color")); }),
              QStringLiteral("Layout property Color needs a name"));
    // Maybe parses as a value like any other word, so it is toBool that must refuse it.
    EXPECT_EQ(thrownMessage([&] { visible.toBool(QStringLiteral("Visible")); }),
              QStringLiteral("Layout property Visible needs True or False"));
}

} // namespace
