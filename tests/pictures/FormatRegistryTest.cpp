// The picture-format registry: the default extensions and the filters it
// derives, for the program's own entries and for any others.
#include "FormatRegistry.h"

#include "CaseNames.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

TEST(FormatRegistry, BuiltInEntriesComeWithoutJpeg) {
    FormatRegistry r;
    addBuiltInFormats(r);
    ASSERT_EQ(r.entries().size(), 4);
    EXPECT_EQ(r.entries().last().extension, "bmp");
    EXPECT_EQ(r.defaultExtension(PictureKind::JpegPicture), "");
    EXPECT_EQ(r.filter(PictureKind::JpegPicture), "");
}

struct DerivedCase : NamedCase<DerivedCase> {
    PictureKind kind;
    const char* defaultExtension;
    const char* filter;
};

class ProgramRegistryPerKind : public ::testing::TestWithParam<DerivedCase> {};

// What the save dialogs get from the program's registry: each kind's
// default extension, and a filter of each of its entries once, the last
// added first.
TEST_P(ProgramRegistryPerKind, DerivesExtensionAndFilter) {
    registerJpegFormats();
    registerJpegFormats(); // start-up run twice must not add them twice
    const FormatRegistry& r = FormatRegistry::instance();
    EXPECT_EQ(r.defaultExtension(GetParam().kind),
              QString::fromLatin1(GetParam().defaultExtension));
    EXPECT_EQ(r.filter(GetParam().kind), QString::fromLatin1(GetParam().filter));
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, ProgramRegistryPerKind,
    ::testing::Values(DerivedCase{"Bitmap", PictureKind::Bitmap, "bmp", "Bitmaps (*.bmp)|*.bmp"},
                      DerivedCase{"Icon", PictureKind::Icon, "ico", "Icons (*.ico)|*.ico"},
                      DerivedCase{"Metafile", PictureKind::Metafile, "emf",
                                  "All (*.emf;*.wmf)|*.emf;*.wmf|Enhanced Metafiles (*.emf)|*.emf|"
                                  "Metafiles (*.wmf)|*.wmf"},
                      DerivedCase{"Jpeg", PictureKind::JpegPicture, "jpg",
                                  "All (*.jpg;*.jpeg)|*.jpg;*.jpeg|JPEG Image File (*.jpg)|*.jpg|"
                                  "JPEG Image File (*.jpeg)|*.jpeg"},
                      // No entry is of exactly the base kind, but every entry derives from it.
                      DerivedCase{"AnyGraphic", PictureKind::Graphic, "",
                                  "All (*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf)|"
                                  "*.jpg;*.jpeg;*.bmp;*.ico;*.emf;*.wmf|"
                                  "JPEG Image File (*.jpg)|*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
                                  "Bitmaps (*.bmp)|*.bmp|Icons (*.ico)|*.ico|"
                                  "Enhanced Metafiles (*.emf)|*.emf|Metafiles (*.wmf)|*.wmf"}),
    caseName);

struct Entry {
    const char* extension;
    const char* description;
    PictureKind kind;
};

struct RegistryCase : NamedCase<RegistryCase> {
    std::vector<Entry> entries;
    PictureKind kind;
    const char* defaultExtension;
    const char* filter;
};

class RegistryPerKind : public ::testing::TestWithParam<RegistryCase> {};

// Any registry: the last entry of exactly the kind is its default, the
// filter lists the entries of the kind and the kinds derived from it, last
// first, with an "All" choice in front of more than one.
TEST_P(RegistryPerKind, DerivesExtensionAndFilter) {
    FormatRegistry r;
    for (const Entry& e : GetParam().entries)
        r.add(QString::fromLatin1(e.extension), QString::fromLatin1(e.description), e.kind);
    EXPECT_EQ(r.defaultExtension(GetParam().kind),
              QString::fromLatin1(GetParam().defaultExtension));
    EXPECT_EQ(r.filter(GetParam().kind), QString::fromLatin1(GetParam().filter));
}

const std::vector<Entry> bitmapsAndOthers = {
    {"bmp", "Bitmaps", PictureKind::Bitmap},
    {"ico", "Icons", PictureKind::Icon},
    {"dib", "Device Independent Bitmaps", PictureKind::Bitmap},
    {"jpg", "JPEG Image File", PictureKind::JpegPicture},
};

INSTANTIATE_TEST_SUITE_P(
    Registries, RegistryPerKind,
    ::testing::Values(
        RegistryCase{"LastEntryOfAKindIsTheDefault", bitmapsAndOthers, PictureKind::Bitmap, "dib",
                     "All (*.dib;*.bmp)|*.dib;*.bmp|Device Independent Bitmaps (*.dib)|*.dib|"
                     "Bitmaps (*.bmp)|*.bmp"},
        RegistryCase{"OtherKindsStayOut", bitmapsAndOthers, PictureKind::JpegPicture, "jpg",
                     "JPEG Image File (*.jpg)|*.jpg"},
        RegistryCase{"OrderOfAddingDecidesTheDefault",
                     {{"jpg", "JPEG Image File", PictureKind::JpegPicture},
                      {"jpeg", "JPEG Image File", PictureKind::JpegPicture}},
                     PictureKind::JpegPicture,
                     "jpeg",
                     "All (*.jpeg;*.jpg)|*.jpeg;*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
                     "JPEG Image File (*.jpg)|*.jpg"},
        RegistryCase{"ExtensionsAreStoredInLowerCase",
                     {{"PnG", "Portable Graphics", PictureKind::Bitmap}},
                     PictureKind::Bitmap,
                     "png",
                     "Portable Graphics (*.png)|*.png"},
        RegistryCase{"EmptyGivesNothing", {}, PictureKind::Bitmap, "", ""},
        RegistryCase{"EmptyGivesNoGraphic", {}, PictureKind::Graphic, "", ""},
        RegistryCase{"KindWithoutEntriesGivesNothing",
                     {{"ico", "Icons", PictureKind::Icon}},
                     PictureKind::Metafile,
                     "",
                     ""},
        // One entry of a derived kind: no "All" choice in front.
        RegistryCase{"OneDerivedEntryAlone",
                     {{"ico", "Icons", PictureKind::Icon}},
                     PictureKind::Graphic,
                     "",
                     "Icons (*.ico)|*.ico"}),
    caseName);

} // namespace
