// The picture-format registry: its entries, the default extensions and the
// filters it derives.
#include "FormatRegistry.h"

#include <gtest/gtest.h>

namespace {

// Builds a registry apart from the shared instance, so the parameterised cases neither depend on
// it nor change it. The order of the two calls matters: the JPEG entries must follow the built-in
// ones, because derived filters list the latest entry first.
FormatRegistry programRegistry() {
    FormatRegistry r;
    addBuiltInFormats(r);
    registerJpegFormats(r);
    return r;
}

TEST(FormatRegistry, ProgramRegistryHoldsTheSixEntriesInOrder) {
    // Without an argument the entries go into the shared instance, which lives as long as the test
    // process and may already have been filled by another test.
    registerJpegFormats();
    registerJpegFormats(); // start-up run twice must not add them twice
    const QList<PictureFormat>& e = FormatRegistry::instance().entries();
    // A fatal check, since the loop below indexes six entries and would run past the end of a
    // shorter list.
    ASSERT_EQ(e.size(), 6);
    const struct {
        const char* extension;
        const char* description;
        PictureKind kind;
    } expected[] = {
        {"wmf", "Metafiles", PictureKind::Metafile},
        {"emf", "Enhanced Metafiles", PictureKind::Metafile},
        {"ico", "Icons", PictureKind::Icon},
        {"bmp", "Bitmaps", PictureKind::Bitmap},
        {"jpeg", "JPEG Image File", PictureKind::JpegPicture},
        {"jpg", "JPEG Image File", PictureKind::JpegPicture},
    };
    for (int i = 0; i < 6; ++i) {
        // Failure messages count entries from 1, so a mismatch in "wmf" is reported under 1 and
        // one in "jpg" under 6.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(e[i].extension, QString::fromLatin1(expected[i].extension));
        EXPECT_EQ(e[i].description, QString::fromLatin1(expected[i].description));
        EXPECT_EQ(e[i].kind, expected[i].kind);
    }
}

TEST(FormatRegistry, SaveDialogValuesComeOutOfTheProgramRegistry) {
    // Repeated here so that this test also passes when run alone or before the others; entries
    // already present are not added again.
    registerJpegFormats();
    const FormatRegistry& r = FormatRegistry::instance();
    EXPECT_EQ(r.defaultExtension(PictureKind::Bitmap), "bmp");
    EXPECT_EQ(r.filter(PictureKind::Bitmap), "Bitmaps (*.bmp)|*.bmp");
    EXPECT_EQ(r.defaultExtension(PictureKind::JpegPicture), "jpg");
    // "jpg" was added after "jpeg", so it is the default and leads both the combined pattern and
    // the single choices.
    EXPECT_EQ(r.filter(PictureKind::JpegPicture),
              "All (*.jpg;*.jpeg)|*.jpg;*.jpeg|JPEG Image File (*.jpg)|*.jpg|"
              "JPEG Image File (*.jpeg)|*.jpeg");
}

TEST(FormatRegistry, BuiltInEntriesComeWithoutJpeg) {
    FormatRegistry r;
    addBuiltInFormats(r);
    ASSERT_EQ(r.entries().size(), 4);
    EXPECT_EQ(r.entries().last().extension, "bmp");
    // A kind without entries is answered with empty strings, not with an error.
    EXPECT_EQ(r.defaultExtension(PictureKind::JpegPicture), "");
    EXPECT_EQ(r.filter(PictureKind::JpegPicture), "");
}

TEST(FormatRegistry, ExtensionsAreStoredInLowerCase) {
    FormatRegistry r;
    // Only the extension is folded to lower case; the description keeps its capitals in the filter
    // text.
    r.add("PnG", "Portable Graphics", PictureKind::Bitmap);
    EXPECT_EQ(r.entries().first().extension, "png");
    EXPECT_EQ(r.defaultExtension(PictureKind::Bitmap), "png");
    EXPECT_EQ(r.filter(PictureKind::Bitmap), "Portable Graphics (*.png)|*.png");
}

// One kind with the two strings expected for it. The name becomes part of the test's name, so it
// must be unique and hold only letters, digits or underscores.
struct DerivedCase {
    const char* name;
    PictureKind kind;
    const char* defaultExtension;
    const char* filter;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the struct's namespace;
// without it, failures would show the struct's raw bytes.
void PrintTo(const DerivedCase& c, std::ostream* os) {
    *os << c.name;
}

class ProgramRegistryPerKind : public ::testing::TestWithParam<DerivedCase> {};

TEST_P(ProgramRegistryPerKind, DerivesExtensionAndFilter) {
    const FormatRegistry r = programRegistry();
    EXPECT_EQ(r.defaultExtension(GetParam().kind),
              QString::fromLatin1(GetParam().defaultExtension));
    EXPECT_EQ(r.filter(GetParam().kind), QString::fromLatin1(GetParam().filter));
}

// Expected filters run in reverse order of adding: "wmf" then "emf" gives "*.emf;*.wmf" with "emf"
// as default. The base kind shows that the two lookups differ: the default extension needs an
// entry of exactly that kind, while the filter also takes derived kinds.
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
    [](const auto& info) { return std::string(info.param.name); });

TEST(FormatRegistry, LastEntryOfAKindIsTheDefaultAndOtherKindsStayOut) {
    FormatRegistry r;
    r.add("bmp", "Bitmaps", PictureKind::Bitmap);
    r.add("ico", "Icons", PictureKind::Icon);
    // Added after an icon, so the two bitmap entries are not neighbours: "dib" must still win as
    // the later one, and "ico" must stay out of the filter.
    r.add("dib", "Device Independent Bitmaps", PictureKind::Bitmap);
    r.add("jpg", "JPEG Image File", PictureKind::JpegPicture);
    EXPECT_EQ(r.defaultExtension(PictureKind::Bitmap), "dib");
    EXPECT_EQ(r.filter(PictureKind::Bitmap),
              "All (*.dib;*.bmp)|*.dib;*.bmp|Device Independent Bitmaps (*.dib)|*.dib|"
              "Bitmaps (*.bmp)|*.bmp");
    EXPECT_EQ(r.filter(PictureKind::JpegPicture), "JPEG Image File (*.jpg)|*.jpg");
}

// The reverse of the program's JPEG order, which turns both the default and the filter round.
TEST(FormatRegistry, OrderOfAddingDecidesTheDefault) {
    FormatRegistry r;
    r.add("jpg", "JPEG Image File", PictureKind::JpegPicture);
    r.add("jpeg", "JPEG Image File", PictureKind::JpegPicture);
    EXPECT_EQ(r.defaultExtension(PictureKind::JpegPicture), "jpeg");
    EXPECT_EQ(r.filter(PictureKind::JpegPicture),
              "All (*.jpeg;*.jpg)|*.jpeg;*.jpg|JPEG Image File (*.jpeg)|*.jpeg|"
              "JPEG Image File (*.jpg)|*.jpg");
}

TEST(FormatRegistry, KindWithoutEntriesGivesNothing) {
    FormatRegistry empty;
    EXPECT_EQ(empty.defaultExtension(PictureKind::Bitmap), "");
    EXPECT_EQ(empty.filter(PictureKind::Bitmap), "");
    // The base kind matches any entry, yet with none there the filter is empty rather than an
    // "All" choice without patterns.
    EXPECT_EQ(empty.filter(PictureKind::Graphic), "");

    FormatRegistry onlyIcons;
    onlyIcons.add("ico", "Icons", PictureKind::Icon);
    // Here the registry has an entry, but an icon is no metafile, so the answer is the same as for
    // an empty registry.
    EXPECT_EQ(onlyIcons.defaultExtension(PictureKind::Metafile), "");
    EXPECT_EQ(onlyIcons.filter(PictureKind::Metafile), "");
    // One entry of a derived kind: no "All" choice in front.
    EXPECT_EQ(onlyIcons.filter(PictureKind::Graphic), "Icons (*.ico)|*.ico");
}

} // namespace
