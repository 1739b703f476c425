// A photo's metadata on its way through the writers: every format's writer
// and reader keep what the table of formats says the format carries; what
// goes out is sound whatever came in (EXIF blocks, ICC profiles); a maker's
// note keeps its offsets; XMP too large for one JPEG marker is split and
// joined again.
#include "ByteInput.h"
#include "ByteOrder.h"
#include "ByteSink.h"
#include "CaseNames.h"
#include "EncodedFiles.h"
#include "Error.h"
#include "ExifBlock.h"
#include "JpegWriter.h"
#include "OutgoingMetadata.h"
#include "PictureFiles.h"
#include "ReadTestSupport.h"
#include "XmpPacket.h"

#include <algorithm>
#include <array>
#include <functional>
#include <gtest/gtest.h>

using namespace encoded;

namespace {

// QByteArray holds char, which may be signed. The range constructor converts it byte by byte, so
// 0xFF arrives as 255.
std::vector<std::uint8_t> bytesOf(const QByteArray& a) {
    return {a.begin(), a.end()};
}

// One metadata object with a part of each kind a format may carry, so that a single round trip can
// show which parts came back. Orientation 6 is a quarter turn and differs from the default of 1,
// so losing it shows.
std::shared_ptr<const PictureMetadata> photoMetadata() {
    auto m = std::make_shared<PictureMetadata>();
    m->exif = bytesOf(cameraExifBlock(6));
    m->icc = bytesOf(iccProfile('M'));
    m->xmp = xmpPacket();
    m->iptc = iptcRecord();
    // The texts cover the comment, a title with letters outside ASCII and a description of 3000
    // bytes. A hex escape takes in each hex digit that follows it, so the b and e after \xBC are
    // written as \x62 and \x65; the r is no hex digit and can stand as it is.
    m->texts = {{PictureMetadata::CommentKeyword, "taken at the lake"},
                {"Title", "Kanten \xC3\xBC\x62\x65r alles \xE2\x9C\x93"},
                {"Description", std::string(3000, 'd')}};
    return m;
}

// Runs a whole write in the order a writer needs: start with the format and metadata, then the
// rows, then finish, and only then are the sink's bytes taken. The picture is just large enough to
// be a file; both row pointers lead to the same 9 bytes, three pixels of 3 bytes.
QByteArray written(FormatId format, const std::shared_ptr<const PictureMetadata>& m) {
    MemorySink sink;
    std::unique_ptr<RowSink> writer = makeWriter(format, sink);
    const std::uint8_t row[9] = {1, 2, 3, 200, 100, 50, 255, 255, 255};
    const std::uint8_t* rows[2] = {row, row};
    writer->start(RowFormat{3, 2, 24, RowLayout::Rgb24, {}, m});
    writer->putRows(0, 2, rows);
    writer->finish();
    return sink.bytes();
}

// The metadata may come back null, so the callers assert on it before looking inside.
std::shared_ptr<const PictureMetadata> readBack(const FileFormat& format, const QByteArray& file) {
    return readRows(file, format.read).format.metadata;
}

// The directory at offset at of a block, each entry's tag, type, count and
// value field, in the block's order.
struct RawEntry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
};
// Reads a block's directories straight from the bytes, without exif::parseBlock, so a mistake in
// the parser can't hide one in the block. It holds a reference, so the vector must outlive it, and
// its reads check no bounds: the offset must lie inside the block.
struct Walk {
    const std::vector<std::uint8_t>& b;
    // A TIFF header starts with MM for big-endian and II for little-endian. This initializer reads
    // b, so b has to stay declared before it.
    bool big = b.size() >= 2 && b[0] == 'M';
    std::uint16_t u16(std::size_t at) const {
        return big ? loadBig16(b.data() + at) : loadLittle16(b.data() + at);
    }
    std::uint32_t u32(std::size_t at) const {
        return big ? loadBig32(b.data() + at) : loadLittle32(b.data() + at);
    }
    // A directory is a 2-byte count and then entries of 12 bytes: tag at 0, type at 2, count at 4,
    // value at 8. The value needs care in big-endian blocks: a SHORT of 6 is stored as 00 06 00
    // 00, which read as 32 bits would be 393216.
    std::vector<RawEntry> directory(std::size_t at) const {
        std::vector<RawEntry> entries;
        for (std::size_t i = 0, n = u16(at); i < n; ++i) {
            const std::size_t p = at + 2 + 12 * i;
            const std::uint16_t type = u16(p + 2);
            const std::uint32_t count = u32(p + 4);
            // Values of 4 bytes or fewer held in the entry: a SHORT as the
            // first half, read as one.
            const std::uint32_t value = type == 3 && count == 1 ? u16(p + 8) : u32(p + 8);
            entries.push_back({u16(p), type, count, value});
        }
        return entries;
    }
    // Bytes 4 to 7 of the TIFF header hold the first directory's offset, after the byte order and
    // the number 42.
    std::uint32_t first() const { return u32(4); }
    // The next directory's offset follows the last entry. For a directory at 8 with three entries
    // it is at 8 + 2 + 36 = 46; a value of 0 ends the chain.
    std::uint32_t nextOf(std::size_t at) const { return u32(at + 2 + 12 * u16(at)); }
};

// The result points into entries and is null when the tag is absent.
const RawEntry* entryOf(const std::vector<RawEntry>& entries, std::uint16_t tag) {
    for (const RawEntry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

// Keeps the block's order and its repeats, since the callers check for both.
std::vector<std::uint16_t> tagsOf(const std::vector<RawEntry>& entries) {
    std::vector<std::uint16_t> tags;
    for (const RawEntry& e : entries)
        tags.push_back(e.tag);
    return tags;
}

// What every block that goes out must be: each directory's tags once and
// ascending, every value inside the block, no next directory after the
// first, an orientation of 1 to 8.
void expectSound(const std::vector<std::uint8_t>& block, bool thumbnail = false) {
    // The header is 8 bytes, and first() reads its last four. An ASSERT here leaves only this
    // helper; the calling test goes on with the failure recorded.
    ASSERT_GE(block.size(), 8u);
    const Walk w{block};
    // The list of directories still to check. With a thumbnail the second directory joins it, and
    // otherwise the first one's next offset has to be 0.
    std::vector<std::uint32_t> directories{w.first()};
    if (!thumbnail)
        EXPECT_EQ(w.nextOf(w.first()), 0u);
    else
        directories.push_back(w.nextOf(w.first()));
    // The loop adds the EXIF and GPS directories it meets to the vector it walks, which may move
    // the elements. It therefore goes by index and asks for the size again on each turn.
    for (std::size_t d = 0; d < directories.size(); ++d) {
        const std::vector<RawEntry> entries = w.directory(directories[d]);
        const std::vector<std::uint16_t> tags = tagsOf(entries);
        // With greater_equal the search stops at the first tag that is not below the one after it,
        // so it finds repeats as well as wrong order: 0x010F, 0x010F fails just as 0x0112, 0x010F
        // does.
        EXPECT_TRUE(std::adjacent_find(tags.begin(), tags.end(), std::greater_equal<>()) ==
                    tags.end());
        for (const RawEntry& e : entries) {
            // The size of the value decides what the entry's last field means. A product of 0, as
            // from a count of 0, is an entry no reader could use.
            const std::size_t bytes = exif::typeBytes(e.type) * e.count;
            ASSERT_GT(bytes, 0u);
            // Up to 4 bytes lie in the entry itself. Anything longer lies elsewhere and the field
            // is its offset, so offset plus size must not pass the end: 100 bytes at offset 50
            // need a block of at least 150.
            if (bytes > 4) {
                EXPECT_LE(e.value + bytes, block.size());
            }
            if (e.tag == exif::OrientationTag) {
                EXPECT_TRUE(e.value >= 1 && e.value <= 8);
            }
            if (e.tag == exif::ExifDirectoryTag || e.tag == exif::GpsDirectoryTag)
                directories.push_back(e.value);
        }
    }
}

// ---- EXIF blocks ------------------------------------------------------------

TEST(SoundExifBlock, ACamerasBlockLosesItsThumbnailAndKeepsItsLayout) {
    // The block holds orientation 6, which is valid, so the thumbnail is all that has to go.
    const std::vector<std::uint8_t> camera = bytesOf(cameraExifBlock(6));
    const std::vector<std::uint8_t> sound = exif::soundBlock(camera.data(), camera.size());
    expectSound(sound);
    // Cut where the thumbnail's directory began; everything before it
    // where it was, the maker's note and its owner's name among it.
    ASSERT_EQ(sound.size(), std::size_t(CameraBlock::ThumbnailDirectoryAt));
    // The first directory's next offset, 4 bytes long, lies 10 bytes before the EXIF directory. It
    // is the one field that must change, from the thumbnail directory's offset to 0, so the two
    // comparisons below cover everything before it and everything after it.
    const std::size_t nextAt = CameraBlock::ExifAt - 10;
    EXPECT_TRUE(std::equal(sound.begin(), sound.begin() + nextAt, camera.begin()));
    EXPECT_TRUE(std::equal(sound.begin() + nextAt + 4, sound.end(), camera.begin() + nextAt + 4));
    // Made sound once, nothing changes again.
    EXPECT_EQ(exif::soundBlock(sound.data(), sound.size()), sound);
}

// One way to damage a good camera block and what must be left of it. The function works on the
// block in place and may also replace it altogether; the name becomes part of the test's name.
struct HostileBlock {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> spoil;
    // The first directory's tags that must stay; empty for no block.
    std::vector<std::uint16_t> firstTags;
};

// Offsets in the camera's block: the first directory's entries.
constexpr std::size_t MakeEntry = 10, OrientationEntry = 22, ExifEntry = 34;

class SoundExifBlocks : public ::testing::TestWithParam<HostileBlock> {};

// Each case damages a fresh camera block, makes it sound and checks the result twice: as the bytes
// that go out, and once more after parsing and rebuilding it.
TEST_P(SoundExifBlocks, WhatGoesOutIsValid) {
    std::vector<std::uint8_t> block = bytesOf(cameraExifBlock(6));
    GetParam().spoil(block);
    const std::vector<std::uint8_t> sound = exif::soundBlock(block.data(), block.size());
    // A block that can't be mended has to come out empty, not partly filled. There is nothing to
    // walk then, so the case ends here.
    if (GetParam().firstTags.empty()) {
        EXPECT_TRUE(sound.empty());
        return;
    }
    expectSound(sound);
    const Walk w{sound};
    // Compares the exact list in order, so an entry dropped without need fails as well as a bad
    // one that was kept.
    EXPECT_EQ(tagsOf(w.directory(w.first())), GetParam().firstTags);
    // Through a TIFF, each tag once and sorted there too.
    const exif::Directories d = exif::parseBlock(sound.data(), sound.size());
    expectSound(exif::makeBlock(d));
}

// Makes a function that overwrites the orientation's value, at byte 8 of its entry, and leaves its
// type a SHORT. The number is captured by value because the function outlives this call inside the
// HostileBlock.
const auto orientation = [](std::uint16_t v) {
    return [v](std::vector<std::uint8_t>& b) { storeBig16(b.data() + OrientationEntry + 8, v); };
};

// Within an entry the cases change the tag at +0, the type at +2, the count at +4 or the value at
// +8. The tags expected are 0x010F for the maker, 0x0112 for the orientation, 0x8769 for the EXIF
// directory, 0x9003 for the date taken and 0x927C for the maker's note. As a LONG, type 4, the
// orientation's bytes 00 06 00 00 mean 393216, so it goes. An EXIF pointer back to the first
// directory would send a walk round in circles, so that pointer goes too.
INSTANTIATE_TEST_SUITE_P(
    Hostile, SoundExifBlocks,
    ::testing::Values(
        HostileBlock{"NoTiffHeader", [](auto& b) { b = {'E', 'x', 'i', 'f', 0, 0, 1, 2, 3}; }, {}},
        HostileBlock{"NoFirstDirectory", [](auto& b) { storeBig32(b.data() + 4, 90000); }, {}},
        HostileBlock{"OrientationZero", orientation(0), {0x010F, 0x8769}},
        HostileBlock{"OrientationNine", orientation(9), {0x010F, 0x8769}},
        HostileBlock{"OrientationMax", orientation(65535), {0x010F, 0x8769}},
        HostileBlock{"OrientationAsLong",
                     [](auto& b) { storeBig16(b.data() + OrientationEntry + 2, 4); },
                     {0x010F, 0x8769}},
        HostileBlock{"RepeatedTag",
                     [](auto& b) { storeBig16(b.data() + OrientationEntry, 0x010F); },
                     {0x010F, 0x8769}},
        HostileBlock{"UnsortedEntries",
                     [](auto& b) {
                         // Exchanges the whole 12-byte entries of the maker and the EXIF pointer,
                         // so the tags read 0x8769, 0x0112, 0x010F. Nothing is wrong with the
                         // values, so all three must stay and only be sorted.
                         std::swap_ranges(b.begin() + MakeEntry, b.begin() + MakeEntry + 12,
                                          b.begin() + ExifEntry);
                     },
                     {0x010F, 0x0112, 0x8769}},
        HostileBlock{"ValueOutsideTheBlock",
                     [](auto& b) { storeBig32(b.data() + MakeEntry + 8, 60000); },
                     {0x0112, 0x8769}},
        HostileBlock{"UnknownType",
                     [](auto& b) { storeBig16(b.data() + MakeEntry + 2, 99); },
                     {0x0112, 0x8769}},
        HostileBlock{"ExifDirectoryOutside",
                     [](auto& b) { storeBig32(b.data() + ExifEntry + 8, 60000); },
                     {0x010F, 0x0112}},
        HostileBlock{"ExifDirectoryIsTheFirst",
                     [](auto& b) { storeBig32(b.data() + ExifEntry + 8, CameraBlock::FirstAt); },
                     {0x010F, 0x0112}},
        HostileBlock{"StripPointer",
                     [](auto& b) { storeBig16(b.data() + MakeEntry, 0x0111); },
                     {0x0112, 0x8769}},
        HostileBlock{"CountPastTheEnd",
                     [](auto& b) { storeBig16(b.data() + CameraBlock::FirstAt, 5000); },
                     // The EXIF directory's entries read as the first's,
                     // the EXIF directory itself lost under them.
                     {0x010F, 0x0112, 0x9003, 0x927C}}),
    [](const auto& info) { return std::string(info.param.name); });

// A maker's note may hold offsets counted from the block's start, which nobody but its maker can
// correct. A rebuilt block must therefore put the note back at the very offset it had, or the data
// it refers to is no longer found.
TEST(MakerNote, StaysAtItsOffsetWhenTheBlockIsMadeAgain) {
    const std::vector<std::uint8_t> camera = bytesOf(cameraExifBlock(6));
    const exif::Block made = exif::layOutBlock(exif::parseBlock(camera.data(), camera.size()));
    const Walk w{made.bytes};
    const RawEntry* note = entryOf(w.directory(made.exifAt), exif::MakerNoteTag);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(note->value, CameraBlock::MakerNoteAt);
    // The owner's name is read below as a C string from OwnerAt, so the block must first be known
    // to reach that far.
    ASSERT_GE(made.bytes.size(), std::size_t(CameraBlock::OwnerAt) + 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(made.bytes.data()) + CameraBlock::OwnerAt),
              CameraBlock::Owner);
}

// Offsets in a TIFF count from the file's start, those in an EXIF block from the block's start.
// The note's own offsets hold in both only if it lies at the same number in each, so the file's
// bytes are checked first and then the block read from it.
TEST(MakerNote, KeepsItsOffsetInATiffAndFromIt) {
    auto m = std::make_shared<PictureMetadata>();
    m->exif = bytesOf(cameraExifBlock(6));
    const QByteArray tiff = written(FormatId::Tiff, m);
    // In the file: the EXIF directory's note where it was in the block.
    const std::vector<std::uint8_t> file = bytesOf(tiff);
    ASSERT_GE(file.size(), std::size_t(CameraBlock::OwnerAt) + 32);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(file.data()) + CameraBlock::OwnerAt),
              CameraBlock::Owner);
    // And from the file into the block a JPEG gets.
    const std::shared_ptr<const PictureMetadata> back = readBack(fileFormat(FormatId::Tiff), tiff);
    ASSERT_TRUE(back);
    // Laying out a block that was already laid out must give the same bytes, as the last line here
    // checks; otherwise a photo's metadata would shift with each save.
    const exif::Block again =
        exif::layOutBlock(exif::parseBlock(back->exif.data(), back->exif.size()));
    const exif::Directories d = exif::parseBlock(back->exif.data(), back->exif.size());
    const exif::Entry* note = exif::find(d.exif, exif::MakerNoteTag);
    ASSERT_NE(note, nullptr);
    // The offset at which the parser found the value, counted from the block's start.
    EXPECT_EQ(note->sourceOffset, CameraBlock::MakerNoteAt);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(back->exif.data()) + CameraBlock::OwnerAt),
              CameraBlock::Owner);
    EXPECT_EQ(again.bytes, back->exif);
}

// ---- every format ---------------------------------------------------------

class MetadataRoundTrip : public ::testing::TestWithParam<FormatId> {};

// What to expect is worked out from the format's own table entry. A kind it doesn't claim must
// come back empty, so a table that says too little fails just like a writer that drops something.
TEST_P(MetadataRoundTrip, KeepsWhatTheFormatCarries) {
    const FileFormat& format = fileFormat(GetParam());
    const std::shared_ptr<const PictureMetadata> m = photoMetadata();
    const std::shared_ptr<const PictureMetadata> back = readBack(format, written(format.id, m));
    ASSERT_TRUE(back);
    const MetadataKinds& k = format.carries;
    EXPECT_EQ(back->icc, k.icc ? m->icc : std::vector<std::uint8_t>{});
    EXPECT_EQ(back->xmp, k.xmp ? m->xmp : std::string{});
    EXPECT_EQ(back->iptc, k.iptc ? m->iptc : std::vector<std::uint8_t>{});
    std::vector<PictureMetadata::Text> texts;
    // The comment goes by its own flag and the other texts by another. A format with comments
    // alone should give back the first text only, one with both all three in their order.
    for (const PictureMetadata::Text& t : m->texts)
        if (t.keyword == PictureMetadata::CommentKeyword ? k.comment : k.texts) texts.push_back(t);
    EXPECT_EQ(back->texts, texts);
    // Not a choice from the table: each format listed below has to carry EXIF, as the checks from
    // here on need the block.
    ASSERT_TRUE(k.exif);
    // A JPEG gets a thumbnail of the picture in place of the camera's.
    expectSound(back->exif, format.id == FormatId::Jpeg);
    const exif::Directories d = exif::parseBlock(back->exif.data(), back->exif.size());
    ASSERT_NE(exif::find(d.main, exif::OrientationTag), nullptr);
    // The rows went through as stored, unturned, so the orientation must still be the 6 that was
    // put in.
    EXPECT_EQ(exif::number(*exif::find(d.main, exif::OrientationTag)), 6);
    ASSERT_NE(exif::find(d.exif, exif::MakerNoteTag), nullptr);
    EXPECT_EQ(exif::find(d.exif, exif::MakerNoteTag)->sourceOffset, CameraBlock::MakerNoteAt);
}

// The title serves as the test's name, which GoogleTest allows to hold letters, digits and
// underscores only.
INSTANTIATE_TEST_SUITE_P(Formats, MetadataRoundTrip,
                         ::testing::Values(FormatId::Jpeg, FormatId::Png, FormatId::Tiff,
                                           FormatId::Webp),
                         [](const auto& info) {
                             return std::string(fileFormat(info.param).title);
                         });

// ---- the thumbnail ----------------------------------------------------------

// A sink that takes its bytes in order only, as a pipe does.
class InOrderSink : public MemorySink {
public:
    // Only the answer changes; the bytes are still collected by MemorySink, so a test can read
    // them back.
    bool canWriteAt() const override { return false; }
};

// The same picture goes once into a sink that lets earlier bytes be written later and once into
// one that doesn't. Only the first can hold a thumbnail, which is made from rows that arrive after
// the block's place in the file.
TEST(ExifThumbnail, AJpegShowsThePictureWrittenWhereTheSinkAllows) {
    auto m = std::make_shared<PictureMetadata>();
    m->exif = bytesOf(cameraExifBlock(6));
    const int width = 320, height = 200;
    std::vector<std::uint8_t> row(width * 3);
    for (int x = 0; x < width; ++x)
        std::copy_n(std::array<std::uint8_t, 3>{200, 30, 30}.begin(), 3, row.begin() + 3 * x);
    // Writes the picture row by row and gives back the EXIF block read from the result. The block
    // is returned by value, so it stays when the metadata it came from is gone.
    const auto write = [&](MemorySink& sink) {
        JpegWriter writer(sink);
        writer.start(RowFormat{width, height, 24, RowLayout::Rgb24, {}, m});
        for (int y = 0; y < height; ++y) {
            const std::uint8_t* rows[1] = {row.data()};
            writer.putRows(y, 1, rows);
        }
        writer.finish();
        return readBack(fileFormat(FormatId::Jpeg), sink.bytes())->exif;
    };
    MemorySink file;
    const std::vector<std::uint8_t> block = write(file);
    expectSound(block, true);
    // The camera's class (its thumbnail's frame unreadable here: 160 x
    // 120), the picture's shape, the picture's colour.
    int w = 0, h = 0;
    // The picture is fitted into 160 x 120 with its shape kept: 320 / 160 = 2 is a larger
    // reduction than 200 / 120, so both sides are halved to 160 x 100.
    ASSERT_TRUE(exif::thumbnailSize(block.data(), block.size(), w, h));
    EXPECT_EQ(w, 160);
    EXPECT_EQ(h, 100);
    const Walk walk{block};
    // The second directory describes the thumbnail: tag 0x0201 holds the offset of its JPEG data
    // and 0x0202 the length. Those bytes are cut out below and must read as a JPEG of their own.
    const std::vector<RawEntry> ifd1 = walk.directory(walk.nextOf(walk.first()));
    ASSERT_NE(entryOf(ifd1, 0x0201), nullptr);
    ASSERT_NE(entryOf(ifd1, 0x0202), nullptr);
    const QByteArray thumbnail(reinterpret_cast<const char*>(block.data()) +
                                   entryOf(ifd1, 0x0201)->value,
                               qsizetype(entryOf(ifd1, 0x0202)->value));
    const RowsRead shown = readRows(thumbnail, fileFormat(FormatId::Jpeg).read);
    ASSERT_EQ(shown.picture.width(), 160);
    // The middle of the thumbnail. The picture is of one colour, so scaling can't change it, and
    // the tolerance of 4 is for what JPEG loses.
    const ColorValue c = shown.picture.pixel(80, 50);
    EXPECT_NEAR(redOf(c), 200, 4);
    EXPECT_NEAR(greenOf(c), 30, 4);
    EXPECT_NEAR(blueOf(c), 30, 4);

    // Into a pipe the block goes out first: without a thumbnail.
    InOrderSink pipe;
    const std::vector<std::uint8_t> piped = write(pipe);
    expectSound(piped);
    EXPECT_FALSE(exif::thumbnailSize(piped.data(), piped.size(), w, h));
}

// ---- XMP larger than a JPEG marker -----------------------------------------

TEST(ExtendedXmp, IsSplitOverMarkersAndJoinedAgain) {
    auto m = std::make_shared<PictureMetadata>();
    // One JPEG marker holds less than 64 KB, so a packet with 200000 bytes of filler can't go into
    // one.
    m->xmp = xmpPacket(200000);
    const QByteArray file = written(FormatId::Jpeg, m);
    std::string main;
    std::size_t extensions = 0;
    // Tells the markers apart by their leads: the main packet is kept without its lead, the
    // extension chunks are only counted.
    for (const QByteArray& marker : jpegMarkers(file).otherApp1) {
        const std::string contents = marker.toStdString();
        if (contents.starts_with(xmp::MainLead)) main = contents.substr(xmp::MainLead.size());
        if (contents.starts_with(xmp::ExtensionLead)) ++extensions;
    }
    EXPECT_LE(main.size(), xmp::MainPacketBytes);
    EXPECT_NE(main.find("xmpNote:HasExtendedXMP"), std::string::npos);
    // Division rounded up, so a last chunk that is only partly full counts too: 10 bytes in chunks
    // of 4 give (10 + 3) / 4 = 3.
    EXPECT_EQ(extensions,
              (m->xmp.size() + xmp::ExtensionChunkBytes - 1) / xmp::ExtensionChunkBytes);

    const std::shared_ptr<const PictureMetadata> back = readBack(fileFormat(FormatId::Jpeg), file);
    ASSERT_TRUE(back);
    // The filler in one unbroken run shows that the chunks were joined without a gap or a lead
    // left between them. The rating must survive as well, while the property that points to the
    // extension has done its work and must be gone.
    EXPECT_NE(back->xmp.find(std::string(200000, 'e')), std::string::npos);
    EXPECT_NE(back->xmp.find("xmp:Rating=\"4\""), std::string::npos);
    EXPECT_EQ(back->xmp.find("HasExtendedXMP"), std::string::npos);
}

// ---- what is left out -------------------------------------------------------

std::vector<std::uint8_t> soundProfileOf(std::size_t bytes) {
    // An ICC profile states its own size in its first 4 bytes, big-endian. After padding with
    // zeros that field has to be set anew, or the profile would be refused for its size and not
    // for the limit under test.
    std::vector<std::uint8_t> p = bytesOf(iccProfile('L'));
    p.resize(bytes, 0);
    storeBig32(p.data(), std::uint32_t(bytes));
    return p;
}

// A sound block of exactly `bytes` bytes: the camera's first directory cut
// to its maker, whose text runs to the block's end.
std::vector<std::uint8_t> blockOfBytes(std::size_t bytes) {
    std::vector<std::uint8_t> b = bytesOf(cameraExifBlock(6));
    // Where the maker's text begins, from its entry's value field. A count of bytes - makeAt then
    // ends the text exactly at the block's last byte, so nothing can be trimmed from it.
    const std::uint32_t makeAt = loadBig32(b.data() + MakeEntry + 8);
    b.resize(bytes, 'x');
    // With a single entry left, the next offset moves up to byte 22, where the orientation's entry
    // began. Unless it is cleared, its tag and type would be read as an offset.
    storeBig16(b.data() + CameraBlock::FirstAt, 1);
    storeBig32(b.data() + MakeEntry + 4, std::uint32_t(bytes - makeAt));
    // No next directory.
    storeBig32(b.data() + MakeEntry + 12, 0);
    return b;
}

// One change to otherwise sound metadata, the kind of file it is meant for, and which of the two
// parts must survive.
struct LeftOutCase {
    const char* name;
    MetadataCarrier carrier;
    std::function<void(PictureMetadata&)> give;
    // Whether the part stays, and whether a note says it went.
    bool iccKept, exifKept;
};

class LeftOut : public ::testing::TestWithParam<LeftOutCase> {};

// Both parts start out sound and each case changes one, so the other shows that a bad part doesn't
// take its neighbour with it.
TEST_P(LeftOut, IsToldOnce) {
    PictureMetadata m;
    m.icc = bytesOf(iccProfile('S'));
    m.exif = bytesOf(cameraExifBlock(6));
    GetParam().give(m);
    std::vector<std::string> notes;
    const PictureMetadata out = outgoingMetadata(
        m, GetParam().carrier, [&](const Error& e) { notes.push_back(e.utf8Message()); });
    EXPECT_EQ(!out.icc.empty(), GetParam().iccKept);
    EXPECT_EQ(!out.exif.empty(), GetParam().exifKept);
    // One note for each part left out: with the profile gone and the block kept that is 1 + 0.
    EXPECT_EQ(notes.size(), std::size_t(!GetParam().iccKept) + !GetParam().exifKept);
    // Through again, nothing more goes.
    notes.clear();
    const PictureMetadata again = outgoingMetadata(
        out, GetParam().carrier, [&](const Error& e) { notes.push_back(e.utf8Message()); });
    EXPECT_TRUE(notes.empty());
    EXPECT_EQ(again.icc, out.icc);
    EXPECT_EQ(again.exif, out.exif);
}

// Limits are tried from both sides, at the largest size and one byte past it. What is too large
// for JPEG is also given to PNG and must stay there, since the limit belongs to the carrier and
// not to the part. Byte 36 begins the signature each ICC profile carries, and 40 bytes are fewer
// than its 128-byte header.
INSTANTIATE_TEST_SUITE_P(
    Parts, LeftOut,
    ::testing::Values(
        LeftOutCase{"ProfileTooLargeForJpeg", MetadataCarrier::Jpeg,
                    [](auto& m) { m.icc = soundProfileOf(JpegMaxIccBytes + 1); }, false, true},
        LeftOutCase{"ProfileAsLargeAsJpegTakes", MetadataCarrier::Jpeg,
                    [](auto& m) { m.icc = soundProfileOf(JpegMaxIccBytes); }, true, true},
        LeftOutCase{"LargeProfileInPng", MetadataCarrier::Png,
                    [](auto& m) { m.icc = soundProfileOf(JpegMaxIccBytes + 1); }, true, true},
        LeftOutCase{"ProfileSizeWrong", MetadataCarrier::Tiff,
                    [](auto& m) { storeBig32(m.icc.data(), 1000); }, false, true},
        LeftOutCase{"ProfileWithoutSignature", MetadataCarrier::Png,
                    [](auto& m) { m.icc[36] = 'x'; }, false, true},
        LeftOutCase{"ProfileShorterThanHeader", MetadataCarrier::Jpeg,
                    [](auto& m) { m.icc.resize(40); }, false, true},
        LeftOutCase{"BlockWithoutTiffHeader", MetadataCarrier::Png,
                    [](auto& m) { m.exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'}; }, true, false},
        LeftOutCase{"BlockTooLargeForJpeg", MetadataCarrier::Jpeg,
                    [](auto& m) {
                        // The one entry left claims 69000 bytes, so the size is really in use. If
                        // the added bytes belonged to no entry, the block might be cut down until
                        // it fits.
                        m.exif.resize(70000);
                        storeBig16(m.exif.data() + CameraBlock::FirstAt, 1);
                        storeBig32(m.exif.data() + MakeEntry + 4, 69000);
                    },
                    true, false},
        LeftOutCase{"BlockAsLargeAsJpegTakes", MetadataCarrier::Jpeg,
                    [](auto& m) { m.exif = blockOfBytes(exif::MaxBlockBytes); }, true, true},
        LeftOutCase{"BlockOneByteOverJpeg", MetadataCarrier::Jpeg,
                    [](auto& m) { m.exif = blockOfBytes(exif::MaxBlockBytes + 1); }, true, false},
        LeftOutCase{"LargeBlockInPng", MetadataCarrier::Png,
                    [](auto& m) {
                        // The same block as in the JPEG case above, here for a carrier without the
                        // 64 KB limit.
                        m.exif.resize(70000);
                        storeBig16(m.exif.data() + CameraBlock::FirstAt, 1);
                        storeBig32(m.exif.data() + MakeEntry + 4, 69000);
                    },
                    true, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The length field's largest value is 65535, which covers its own 2 bytes, the lead and the block.
// No room is left for a thumbnail, so the block must come back exactly as given, with no second
// directory added.
TEST(JpegExif, ABlockAsLargeAsTheMarkerHoldsFillsItAndComesBackWhole) {
    auto m = std::make_shared<PictureMetadata>();
    m->exif = blockOfBytes(exif::MaxBlockBytes);
    const QByteArray file = written(FormatId::Jpeg, m);
    // The APP1 marker's length field, which counts itself, at its most.
    const QByteArray lead = QByteArray("\xFF\xE1\xFF\xFF", 4) +
                            QByteArray(exif::JpegLead.data(), qsizetype(exif::JpegLead.size()));
    EXPECT_TRUE(file.contains(lead));
    const std::shared_ptr<const PictureMetadata> back = readBack(fileFormat(FormatId::Jpeg), file);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->exif, m->exif);
}

// JPEG spreads a profile over numbered APP2 markers, so equality here shows that the pieces came
// back complete and in order at the largest size.
TEST(JpegProfile, AsLargeAsTheMarkersHoldComesBackWhole) {
    auto m = std::make_shared<PictureMetadata>();
    m->icc = soundProfileOf(JpegMaxIccBytes);
    const std::shared_ptr<const PictureMetadata> back =
        readBack(fileFormat(FormatId::Jpeg), written(FormatId::Jpeg, m));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->icc, m->icc);
}

} // namespace
