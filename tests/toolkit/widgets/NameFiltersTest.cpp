// The picture dialogs' filters as Qt's file dialogs take them: every
// choice with its patterns separated by spaces.
#include "NameFilters.h"

#include "CaseNames.h"

#include <gtest/gtest.h>

namespace {

// Runs filter strings through toQtNameFilters and compares the whole resulting list, order
// included. The input alternates descriptions and patterns between bars, with semicolons between
// patterns; the result has one entry for each choice that has patterns.
struct NameFilterCase : NamedCase<NameFilterCase> {
    const char* filter;
    QStringList expected;
};

class QtNameFilters : public ::testing::TestWithParam<NameFilterCase> {};

TEST_P(QtNameFilters, Convert) {
    EXPECT_EQ(toQtNameFilters(QString::fromLatin1(GetParam().filter)), GetParam().expected);
}

// A closing parenthesis that already lists the choice's patterns is not doubled, but any other one
// stays and the patterns follow it: "All (*.a)" with *.a;*.b gives "All (*.a) (*.a *.b)". The
// stray semicolon and final bar in OpenDialog add neither an empty pattern nor a fifth entry.
INSTANTIATE_TEST_SUITE_P(
    Filters, QtNameFilters,
    ::testing::Values(
        NameFilterCase{"OpenDialog",
                       "All (*.jpg;*.jpeg;*.bmp)|*.jpg;*.jpeg;*.bmp;|JPEG Image File (*.jpg)|*.jpg|"
                       "JPEG Image File (*.jpeg)|*.jpeg|Bitmaps (*.bmp)|*.bmp|",
                       {"All (*.jpg *.jpeg *.bmp)", "JPEG Image File (*.jpg)",
                        "JPEG Image File (*.jpeg)", "Bitmaps (*.bmp)"}},
        NameFilterCase{
            "JpegSaveDialog",
            "All (*.jpg;*.jpeg)|*.jpg;*.jpeg|JPEG Image File (*.jpg)|*.jpg|"
            "JPEG Image File (*.jpeg)|*.jpeg",
            {"All (*.jpg *.jpeg)", "JPEG Image File (*.jpg)", "JPEG Image File (*.jpeg)"}},
        NameFilterCase{"BmpSaveDialog", "Bitmaps (*.bmp)|*.bmp", {"Bitmaps (*.bmp)"}},
        NameFilterCase{"DescriptionWithoutPatterns", "Pictures|*.a;*.b", {"Pictures (*.a *.b)"}},
        NameFilterCase{
            "DescriptionWithOtherParentheses", "Old (legacy)|*.x", {"Old (legacy) (*.x)"}},
        NameFilterCase{
            "DescriptionNamingOtherPatterns", "All (*.a)|*.a;*.b", {"All (*.a) (*.a *.b)"}},
        NameFilterCase{
            "ChoiceWithoutPatternsDropped", "Nothing|;|Bitmaps|*.bmp", {"Bitmaps (*.bmp)"}},
        NameFilterCase{"Empty", "", {}}),
    caseName);

} // namespace
