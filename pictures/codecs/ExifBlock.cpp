// EXIF directories read from a block or a TIFF file and written back, every
// offset and length checked against the bytes there are.
#include "ExifBlock.h"

#include "ByteInput.h"
#include "ByteOrder.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <utility>

namespace exif {

namespace {

// Points to a further directory. Reader::directory() leaves such entries out, while BlockCleaner
// follows them and checks what they point to.
constexpr std::uint16_t InteroperabilityTag = 0xA005;
// More entries than any camera writes; a directory that claims more is cut.
constexpr std::uint16_t MaxEntries = 512;

// The texts and numbers of a first directory that say something of the
// photo rather than of the file's layout.
bool travelsInMain(std::uint16_t tag) {
    switch (tag) {
    case OrientationTag:
    case XResolutionTag:
    case YResolutionTag:
    case ResolutionUnitTag:
    case 0x010E: // ImageDescription
    case 0x010F: // Make
    case 0x0110: // Model
    case 0x0131: // Software
    case 0x0132: // DateTime
    case 0x013B: // Artist
    case 0x8298: // Copyright
        return true;
    default:
        return false;
    }
}

std::size_t tableSize(std::size_t entries) {
    // A 2-byte count, 12 bytes per entry and the 4-byte offset of the next directory: 6 entries
    // take 78 bytes. The result is even for any count, which keeps directories laid end to end on
    // even offsets.
    return 2 + 12 * entries + 4;
}

bool soundOrientation(const Entry& e) {
    if (e.type != 3 || e.count != 1) return false;
    // Read as little-endian whatever the file's order, because Reader::directory() has converted
    // the value by now.
    const std::uint16_t v = loadLittle16(e.value.data());
    return v >= 1 && v <= 8;
}

// Reads fields of a TIFF structure in its own byte order.
class Reader {
public:
    Reader(ByteInput& input, bool bigEndian) : input_(input), bigEndian_(bigEndian) {}

    bool bytes(std::uint64_t at, void* out, std::size_t n) {
        // The length is compared with what remains after at, not added to it, so a huge offset
        // cannot wrap around. A short read counts as a failure.
        return at <= input_.size() && n <= input_.size() - at && input_.readAt(at, out, n) == n;
    }
    bool u16(std::uint64_t at, std::uint16_t& v) {
        std::uint8_t p[2];
        if (!bytes(at, p, 2)) return false;
        v = bigEndian_ ? loadBig16(p) : loadLittle16(p);
        return true;
    }
    bool u32(std::uint64_t at, std::uint32_t& v) {
        std::uint8_t p[4];
        if (!bytes(at, p, 4)) return false;
        v = bigEndian_ ? loadBig32(p) : loadLittle32(p);
        return true;
    }

    // The entries of the directory at offset; pointers found on the way
    // (EXIF, GPS) into the two given.
    std::vector<Entry> directory(std::uint64_t offset, std::uint32_t* exifAt,
                                 std::uint32_t* gpsAt) {
        // Damage costs as little as possible: a table cut short keeps the entries read before the
        // cut, and an entry with a bad value is skipped alone.
        std::vector<Entry> entries;
        std::uint16_t count = 0;
        if (!u16(offset, count)) return entries;
        count = std::min(count, MaxEntries);
        std::size_t kept = 0;
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + 2 + 12 * std::uint64_t(i);
            Entry e;
            if (!u16(at, e.tag) || !u16(at + 2, e.type) || !u32(at + 4, e.count)) break;
            // Pointers are handed back rather than kept as entries, since their offsets hold only
            // in this source; layOut() makes new ones.
            if (e.tag == ExifDirectoryTag || e.tag == GpsDirectoryTag) {
                std::uint32_t pointer = 0;
                if (u32(at + 8, pointer)) {
                    if (e.tag == ExifDirectoryTag && exifAt) *exifAt = pointer;
                    if (e.tag == GpsDirectoryTag && gpsAt) *gpsAt = pointer;
                }
                continue;
            }
            if (e.tag == InteroperabilityTag) continue;
            // The first entry of a tag that was kept wins. One dropped for a bad value does not
            // block a later entry with the same tag.
            if (std::any_of(entries.begin(), entries.end(),
                            [&](const Entry& kept) { return kept.tag == e.tag; }))
                continue;
            const std::size_t size = typeBytes(e.type);
            // Dividing the limit instead of multiplying the count keeps size * count from
            // overflowing and bounds the allocation below.
            if (size == 0 || e.count == 0 || e.count > MaxBlockBytes / size) continue;
            const std::size_t length = size * e.count;
            // The limit also holds for all values of the directory together. A value that would
            // pass it is skipped, and a smaller one after it can still fit.
            if (kept + length > MaxBlockBytes) continue;
            std::uint64_t valueAt = at + 8;
            // Up to 4 bytes sit in the entry itself; a longer value is found through an offset
            // from the start of the input. That offset is remembered so that layOut() can put a
            // maker's note back at the same place.
            if (length > 4) {
                std::uint32_t pointer = 0;
                if (!u32(at + 8, pointer)) continue;
                valueAt = pointer;
                e.sourceOffset = pointer;
            }
            e.value.resize(length);
            if (!bytes(valueAt, e.value.data(), length)) continue;
            // From here on values are little-endian, which number() and putTable() rely on.
            if (bigEndian_) toLittleEndian(e);
            kept += length;
            entries.push_back(std::move(e));
        }
        return entries;
    }

private:
    static void toLittleEndian(Entry& e) {
        // Rationals are two LONGs each.
        std::size_t element = typeBytes(e.type);
        // Each half is turned by itself: 00 00 00 48 00 00 00 01 becomes 48 00 00 00 01 00 00 00.
        // Reversing all 8 bytes would swap numerator and denominator as well.
        if (e.type == 5 || e.type == 10) element = 4;
        if (element < 2) return;
        for (std::size_t at = 0; at + element <= e.value.size(); at += element)
            std::reverse(e.value.begin() + std::ptrdiff_t(at),
                         e.value.begin() + std::ptrdiff_t(at + element));
    }

    ByteInput& input_;
    bool bigEndian_;
};

// Pointers to bytes whose length the directory does not say, which no
// one can vouch for once the block is cut: strips, tiles, a thumbnail,
// further images.
bool pointsToData(std::uint16_t tag) {
    switch (tag) {
    case 0x0111: // StripOffsets
    case 0x0117: // StripByteCounts
    case 0x0144: // TileOffsets
    case 0x0145: // TileByteCounts
    case 0x014A: // SubIFDs
    case 0x0201: // JPEGInterchangeFormat
    case 0x0202: // JPEGInterchangeFormatLength
        return true;
    default:
        return false;
    }
}

// Makes the directories of a block sound where they stand (soundBlock()).
class BlockCleaner {
public:
    BlockCleaner(std::vector<std::uint8_t>& block, bool bigEndian) : b_(block), big_(bigEndian) {}

    // Cleans the directory at offset at and those it points to; false
    // when it does not parse. The first directory's next pointer, to the
    // thumbnail, goes to nextOfFirst.
    bool clean(std::uint32_t at, int depth, std::uint32_t* nextOfFirst) {
        // The offset must lie past the 8-byte header, be even and leave room for the count and the
        // next pointer. The depth limit bounds the recursion.
        if (depth > 3 || at < 8 || at % 2 != 0 || std::size_t(at) + 6 > b_.size()) return false;
        // The count is cut to the entries that fit. A directory at 8 in a block of 100 bytes has
        // room for (100 - 8 - 6) / 12 = 7, whose table ends at 98.
        const std::size_t fit = (b_.size() - at - 6) / 12;
        const std::size_t count = std::min<std::size_t>({u16(at), fit, MaxEntries});
        const std::size_t tableEnd = at + tableSize(count);
        // A directory whose table runs into another's (or is one seen
        // before) does not parse: cleaning one would spoil the other.
        for (const auto& [start, end] : tables_)
            if (at < end && start < tableEnd) return false;
        // Recorded before any pointer is followed, so a directory that points back to this one or
        // to one above it is refused.
        tables_.emplace_back(at, tableEnd);
        if (nextOfFirst) *nextOfFirst = u32(at + 2 + 12 * count);
        // The entries are checked before any directory they point to is
        // cleaned: that may be one of theirs.
        std::vector<std::array<std::uint8_t, 12>> kept;
        std::vector<std::uint32_t> below;
        for (std::size_t i = 0; i < count; ++i) {
            const std::size_t p = at + 2 + 12 * i;
            std::array<std::uint8_t, 12> raw;
            // The entry is kept as raw bytes in the block's own order and goes back unchanged, so
            // its value stays at the offset it names.
            std::copy(b_.begin() + std::ptrdiff_t(p), b_.begin() + std::ptrdiff_t(p + 12),
                      raw.begin());
            const std::uint16_t tag = u16(p);
            if (pointsToData(tag)) continue;
            if (std::any_of(kept.begin(), kept.end(),
                            [&](const auto& k) { return tagOf(k.data()) == tag; }))
                continue;
            if (!soundValue(p)) continue;
            if (tag == OrientationTag &&
                (u16(p + 2) != 3 || u32(p + 4) != 1 || u16(p + 8) < 1 || u16(p + 8) > 8))
                continue;
            if (tag == ExifDirectoryTag || tag == GpsDirectoryTag || tag == InteroperabilityTag) {
                // A pointer is a single LONG or IFD, so the target offset stands in the entry
                // itself.
                if ((u16(p + 2) != 4 && u16(p + 2) != 13) || u32(p + 4) != 1) continue;
                below.push_back(u32(p + 8));
            }
            kept.push_back(raw);
        }
        // Pointers to directories that do not parse go.
        std::vector<std::uint32_t> failed;
        // The recursion writes into the block, but kept is a copy, so this directory's entries are
        // not affected by it.
        for (const std::uint32_t target : below)
            if (!clean(target, depth + 1, nullptr)) failed.push_back(target);
        std::erase_if(kept, [&](const auto& k) {
            const std::uint16_t tag = tagOf(k.data());
            if (tag != ExifDirectoryTag && tag != GpsDirectoryTag && tag != InteroperabilityTag)
                return false;
            const std::uint32_t target =
                big_ ? loadBig32(k.data() + 8) : loadLittle32(k.data() + 8);
            return std::find(failed.begin(), failed.end(), target) != failed.end();
        });
        std::stable_sort(kept.begin(), kept.end(), [&](const auto& a, const auto& c) {
            return tagOf(a.data()) < tagOf(c.data());
        });
        // The old table is cleared whole before the shorter one goes in. With 5 entries cut to 3
        // it shrinks from 66 to 42 bytes; the 24 left over and the next pointer read as zero.
        std::fill(b_.begin() + at, b_.begin() + std::ptrdiff_t(tableEnd), 0);
        put16(at, std::uint16_t(kept.size()));
        for (std::size_t i = 0; i < kept.size(); ++i)
            std::copy(kept[i].begin(), kept[i].end(), b_.begin() + std::ptrdiff_t(at + 2 + 12 * i));
        extent_ = std::max(extent_, at + tableSize(kept.size()));
        return true;
    }

    // The end of everything kept.
    std::size_t extent() const { return extent_; }

    // No bounds check here or in u32(): the caller must know that the bytes lie inside the block.
    std::uint16_t u16(std::size_t at) const {
        return big_ ? loadBig16(b_.data() + at) : loadLittle16(b_.data() + at);
    }
    std::uint32_t u32(std::size_t at) const {
        return big_ ? loadBig32(b_.data() + at) : loadLittle32(b_.data() + at);
    }

private:
    std::uint16_t tagOf(const std::uint8_t* p) const {
        return big_ ? loadBig16(p) : loadLittle16(p);
    }
    void put16(std::size_t at, std::uint16_t v) {
        big_ ? storeBig16(b_.data() + at, v) : storeLittle16(b_.data() + at, v);
    }

    // A known type, some values, and those inside the block.
    bool soundValue(std::size_t p) {
        const std::size_t size = typeBytes(u16(p + 2));
        const std::uint32_t count = u32(p + 4);
        // The division keeps size * count from overflowing before the length is compared with the
        // block.
        if (size == 0 || count == 0 || count > b_.size() / size) return false;
        const std::size_t length = size * count;
        if (length <= 4) return true;
        const std::uint32_t offset = u32(p + 8);
        // An offset below 8 would point into the header. The length is checked against the bytes
        // after the offset, so their sum cannot wrap.
        if (offset < 8 || offset > b_.size() || length > b_.size() - offset) return false;
        extent_ = std::max(extent_, std::size_t(offset) + length);
        return true;
    }

    std::vector<std::uint8_t>& b_;
    bool big_;
    // Starts just past the header, so a next pointer of 0 is always below it; soundBlock() relies
    // on that to cut nothing when there is no thumbnail.
    std::size_t extent_ = 8;
    std::vector<std::pair<std::size_t, std::size_t>> tables_;
};

// The byte order of a TIFF structure at the start of the input, and its
// first directory's offset; false when it is none.
bool header(ByteInput& input, bool& bigEndian, std::uint32_t& first) {
    std::uint8_t mark[2];
    if (input.readAt(0, mark, 2) != 2) return false;
    if (mark[0] == 'I' && mark[1] == 'I')
        bigEndian = false;
    else if (mark[0] == 'M' && mark[1] == 'M')
        bigEndian = true;
    else
        return false;
    Reader r(input, bigEndian);
    std::uint16_t magic = 0;
    // first is meaningful only when this returns true. The offset itself is not checked here; the
    // reads that use it are.
    return r.u16(2, magic) && magic == 42 && r.u32(4, first);
}

Directories readAll(ByteInput& input) {
    Directories d;
    bool bigEndian = false;
    std::uint32_t first = 0;
    if (!header(input, bigEndian, first)) return d;
    Reader r(input, bigEndian);
    std::uint32_t exifAt = 0, gpsAt = 0;
    // The call has filled exifAt and gpsAt before the loop body runs. Only this first directory is
    // filtered by tag; the other two are taken as read.
    for (Entry& e : r.directory(first, &exifAt, &gpsAt))
        if (travelsInMain(e.tag) && (e.tag != OrientationTag || soundOrientation(e)))
            d.main.push_back(std::move(e));
    // 0 means no pointer was found. The comparisons keep one directory from being read again under
    // another name.
    if (exifAt != 0 && exifAt != first) d.exif = r.directory(exifAt, nullptr, nullptr);
    if (gpsAt != 0 && gpsAt != first && gpsAt != exifAt)
        d.gps = r.directory(gpsAt, nullptr, nullptr);
    return d;
}

std::size_t even(std::size_t n) {
    // 5 becomes 6 and 6 stays, so values start at even offsets.
    return (n + 1) & ~std::size_t(1);
}

Entry pointerEntry(std::uint16_t tag, std::uint32_t offset) {
    // Type 4 with count 1: the offset fits in the entry and needs no place among the values.
    Entry e{tag, 4, 1, std::vector<std::uint8_t>(4)};
    storeLittle32(e.value.data(), offset);
    return e;
}

std::vector<Entry> sortedOnce(std::vector<Entry> entries) {
    // Stable, so of several entries with one tag the first in the list survives; the sort also
    // brings them side by side, as std::unique needs.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const Entry& a, const Entry& b) { return a.tag == b.tag; }),
                  entries.end());
    return entries;
}

// Where each value of more than 4 bytes goes, in the order of the lists,
// after the tables at valuesAt; the maker's note at its source offset when
// fixed says so, the others around it. Returns the block's length.
std::size_t placeValues(const std::vector<const std::vector<Entry>*>& lists, std::size_t valuesAt,
                        const Entry* fixed, std::vector<std::vector<std::size_t>>& places) {
    const std::size_t fixedStart = fixed ? fixed->sourceOffset : 0;
    const std::size_t fixedEnd = fixed ? fixedStart + even(fixed->value.size()) : 0;
    std::size_t cursor = valuesAt;
    places.assign(lists.size(), {});
    for (std::size_t l = 0; l < lists.size(); ++l)
        for (const Entry& e : *lists[l]) {
            std::size_t at = 0;
            // Compared by address: fixed must point into one of these lists, not to a copy.
            if (&e == fixed) {
                at = fixedStart;
            } else if (e.value.size() > 4) {
                // A value that would run into the note goes after it. With values from 100 and the
                // note at 120 to 150, a 10-byte value goes to 100, but a 30-byte one would reach
                // 140 and so moves to 150. The gap left before the note is not used again.
                if (fixed && cursor < fixedEnd && cursor + e.value.size() > fixedStart)
                    cursor = fixedEnd;
                at = cursor;
                cursor += even(e.value.size());
            }
            // Inline values get 0, so that the places keep the same index as the entries.
            places[l].push_back(at);
        }
    // The note may lie beyond the last of the other values, and the block must reach its end.
    return std::max(cursor, fixedEnd);
}

void putTable(std::vector<std::uint8_t>& out, std::size_t at, const std::vector<Entry>& entries,
              const std::vector<std::size_t>& places) {
    // The block must already have its full size and be zeroed: the next pointer and the unused
    // bytes of short inline values are not written here.
    storeLittle16(out.data() + at, std::uint16_t(entries.size()));
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        std::uint8_t* p = out.data() + at + 2 + 12 * i;
        storeLittle16(p, e.tag);
        storeLittle16(p + 2, e.type);
        storeLittle32(p + 4, e.count);
        if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), p + 8);
        } else {
            storeLittle32(p + 8, std::uint32_t(places[i]));
            std::copy(e.value.begin(), e.value.end(), out.begin() + std::ptrdiff_t(places[i]));
        }
    }
}

// The block laid out without a limit; the maker's note where it was when
// keepMakerNote and that can be.
Block layOut(const Directories& d, bool keepMakerNote) {
    std::vector<Entry> main = sortedOnce(d.main);
    std::erase_if(
        main, [](const Entry& e) { return e.tag == ExifDirectoryTag || e.tag == GpsDirectoryTag; });
    const std::vector<Entry> exifEntries = sortedOnce(d.exif);
    const std::vector<Entry> gps = sortedOnce(d.gps);
    // Counted before the pointers exist, because their entries lengthen the first table and shift
    // everything behind it. With 3 main entries, 2 EXIF entries and no GPS, the EXIF table starts
    // at 8 + 54 = 62 and the values at 62 + 30 = 92.
    const std::size_t pointers = (exifEntries.empty() ? 0 : 1) + (gps.empty() ? 0 : 1);
    Block b;
    const std::size_t mainAt = 8;
    const std::size_t exifAt = mainAt + tableSize(main.size() + pointers);
    const std::size_t gpsAt = exifAt + (exifEntries.empty() ? 0 : tableSize(exifEntries.size()));
    const std::size_t valuesAt = gpsAt + (gps.empty() ? 0 : tableSize(gps.size()));
    if (!exifEntries.empty()) {
        b.exifAt = std::uint32_t(exifAt);
        main.push_back(pointerEntry(ExifDirectoryTag, b.exifAt));
    }
    if (!gps.empty()) {
        b.gpsAt = std::uint32_t(gpsAt);
        main.push_back(pointerEntry(GpsDirectoryTag, b.gpsAt));
    }
    // The pointers were added at the end and have to take their place in tag order.
    main = sortedOnce(main);
    const Entry* fixed = keepMakerNote ? find(exifEntries, MakerNoteTag) : nullptr;
    // The note cannot stay if its value is inline, if its old place now falls within the tables,
    // or if that place is odd. It is then laid out like any other value.
    if (fixed && (fixed->value.size() <= 4 || fixed->sourceOffset < valuesAt ||
                  fixed->sourceOffset % 2 != 0))
        fixed = nullptr;
    std::vector<std::vector<std::size_t>> places;
    const std::size_t size = placeValues({&main, &exifEntries, &gps}, valuesAt, fixed, places);
    b.bytes.assign(size, 0);
    // The block is little-endian whatever the source was, with its first directory at 8.
    const std::uint8_t header[8] = {'I', 'I', 42, 0, 8, 0, 0, 0};
    std::copy(header, header + 8, b.bytes.begin());
    putTable(b.bytes, mainAt, main, places[0]);
    if (!exifEntries.empty()) putTable(b.bytes, exifAt, exifEntries, places[1]);
    if (!gps.empty()) putTable(b.bytes, gpsAt, gps, places[2]);
    return b;
}

} // namespace

std::size_t typeBytes(std::uint16_t type) {
    switch (type) {
    case 1: // BYTE
    case 2: // ASCII
    case 6: // SBYTE
    case 7: // UNDEFINED
        return 1;
    case 3: // SHORT
    case 8: // SSHORT
        return 2;
    case 4:  // LONG
    case 9:  // SLONG
    case 11: // FLOAT
    case 13: // IFD
        return 4;
    case 5:  // RATIONAL
    case 10: // SRATIONAL
    case 12: // DOUBLE
        return 8;
    default:
        // 0 stands for an unknown type; callers drop or refuse such an entry.
        return 0;
    }
}

Directories parseBlock(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    return readAll(input);
}

Directories readTiffDirectories(ByteInput& input) {
    return readAll(input);
}

Block layOutBlock(const Directories& given, std::size_t maxBytes) {
    Directories d = given;
    // Each round returns or removes one entry, so the loop ends; a limit too small for any entry
    // gives an empty block.
    for (;;) {
        if (d.isEmpty()) return {};
        Block b = layOut(d, true);
        // A maker's note kept where it was may make the block too long: it
        // moves rather than goes.
        if (b.bytes.size() > maxBytes) b = layOut(d, false);
        if (b.bytes.size() <= maxBytes) return b;
        // Drop the largest value (a maker's note, as a rule) and try again.
        std::vector<Entry>* from = nullptr;
        std::size_t largest = 0, index = 0;
        for (std::vector<Entry>* list : {&d.main, &d.exif, &d.gps})
            for (std::size_t i = 0; i < list->size(); ++i)
                if ((*list)[i].value.size() >= largest) {
                    largest = (*list)[i].value.size();
                    from = list;
                    index = i;
                }
        if (!from) return {};
        from->erase(from->begin() + std::ptrdiff_t(index));
    }
}

std::vector<std::uint8_t> makeBlock(const Directories& directories) {
    return layOutBlock(directories).bytes;
}

// The bytes come back in the file's own order, unlike the values of Reader::directory().
std::vector<std::uint8_t> firstDirectoryBytes(ByteInput& input, std::uint16_t tag,
                                              std::size_t most) {
    bool bigEndian = false;
    std::uint32_t first = 0;
    if (!header(input, bigEndian, first)) return {};
    Reader r(input, bigEndian);
    std::uint16_t count = 0;
    if (!r.u16(first, count)) return {};
    for (std::uint16_t i = 0; i < std::min(count, MaxEntries); ++i) {
        const std::uint64_t at = first + 2 + 12 * std::uint64_t(i);
        std::uint16_t entryTag = 0, type = 0;
        std::uint32_t values = 0;
        if (!r.u16(at, entryTag) || !r.u16(at + 2, type) || !r.u32(at + 4, values)) return {};
        if (entryTag != tag) continue;
        const std::size_t size = typeBytes(type);
        // The first entry with the tag decides: if it is unusable or longer than most, the result
        // is empty and no later one is tried.
        if (size == 0 || values == 0 || values > most / size) return {};
        const std::size_t length = size * values;
        std::uint64_t valueAt = at + 8;
        if (length > 4) {
            std::uint32_t pointer = 0;
            if (!r.u32(at + 8, pointer)) return {};
            valueAt = pointer;
        }
        std::vector<std::uint8_t> bytes(length);
        if (!r.bytes(valueAt, bytes.data(), length)) return {};
        return bytes;
    }
    return {};
}

std::vector<std::uint8_t> soundBlock(const std::uint8_t* data, std::size_t size) {
    MemoryInput input(data, size);
    bool bigEndian = false;
    std::uint32_t first = 0;
    if (!header(input, bigEndian, first)) return {};
    // Works on a copy of the same layout and byte order, so kept values do not move and offsets
    // inside a maker's note still hold.
    std::vector<std::uint8_t> block(data, data + size);
    BlockCleaner cleaner(block, bigEndian);
    std::uint32_t thumbnailAt = 0;
    if (!cleaner.clean(first, 0, &thumbnailAt)) return {};
    // No next directory: the thumbnail shows the picture as it was.
    const std::size_t nextAt = first + 2 + 12 * std::size_t(cleaner.u16(first));
    std::fill(block.begin() + std::ptrdiff_t(nextAt), block.begin() + std::ptrdiff_t(nextAt + 4),
              0);
    // What lies past everything kept, from the thumbnail's directory on,
    // is cut off; whatever lies before it stays, for a maker's note may
    // point there.
    if (thumbnailAt >= cleaner.extent() && thumbnailAt < block.size()) block.resize(thumbnailAt);
    return block;
}

bool thumbnailSize(const std::uint8_t* data, std::size_t size, int& width, int& height) {
    MemoryInput input(data, size);
    bool bigEndian = false;
    std::uint32_t first = 0;
    if (!header(input, bigEndian, first)) return false;
    Reader r(input, bigEndian);
    std::uint16_t count = 0;
    std::uint32_t next = 0;
    // The next pointer stands behind all the entries the directory claims, so the full count is
    // used here, without the MaxEntries limit.
    if (!r.u16(first, count) || !r.u32(first + 2 + 12 * std::uint64_t(count), next) || next == 0 ||
        next == first)
        return false;
    const std::vector<Entry> thumbnail = r.directory(next, nullptr, nullptr);
    const Entry* at = find(thumbnail, 0x0201);
    const Entry* bytes = find(thumbnail, 0x0202);
    if (at && bytes && number(*at) > 0 && number(*bytes) > 0) {
        // The JPEG's markers up to its frame header; a JPEG whose frame
        // cannot be found is taken as the common class, 160 x 120.
        width = 160;
        height = 120;
        std::uint64_t p = std::uint64_t(number(*at));
        // The claimed length is cut to the bytes at hand; the checks against end below guard every
        // read of data.
        const std::uint64_t end = std::min<std::uint64_t>(size, p + std::uint64_t(number(*bytes)));
        if (p + 2 > end || data[p] != 0xFF || data[p + 1] != 0xD8) return true;
        p += 2;
        // 9 bytes cover the marker, the segment length, the precision, the height and the width,
        // the last two at p + 5 and p + 7.
        while (p + 9 <= end && data[p] == 0xFF) {
            const std::uint8_t code = data[p + 1];
            // C0 to CF are frame headers except C4, C8 and CC, which mark Huffman tables, a
            // reserved code and arithmetic coding conditions.
            if (code >= 0xC0 && code <= 0xCF && code != 0xC4 && code != 0xC8 && code != 0xCC) {
                if (loadBig16(data + p + 5) > 0 && loadBig16(data + p + 7) > 0) {
                    height = loadBig16(data + p + 5);
                    width = loadBig16(data + p + 7);
                }
                return true;
            }
            // The segment length counts its own 2 bytes but not the marker: a length of 16 moves p
            // by 18. Each step is at least 2, so the loop ends.
            p += 2 + loadBig16(data + p + 2);
        }
        return true;
    }
    const Entry* across = find(thumbnail, 0x0100);
    const Entry* down = find(thumbnail, 0x0101);
    if (!across || !down) return false;
    // Limited while still a double, since a LONG can exceed what an int holds.
    width = int(std::min(number(*across), 65535.0));
    height = int(std::min(number(*down), 65535.0));
    return width > 0 && height > 0;
}

std::vector<std::uint8_t> withThumbnail(const std::vector<std::uint8_t>& block,
                                        const std::vector<std::uint8_t>& jpeg, std::size_t most) {
    MemoryInput input(block.data(), block.size());
    bool big = false;
    std::uint32_t first = 0;
    if (!header(input, big, first) || jpeg.empty()) return block;
    Reader r(input, big);
    std::uint16_t count = 0;
    if (!r.u16(first, count)) return block;
    const std::size_t nextAt = first + 2 + 12 * std::size_t(count);
    // The new directory follows the block at an even offset. After 1001 bytes it starts at 1002,
    // its two rationals at 1080 and the JPEG at 1096.
    const std::size_t at = even(block.size());
    constexpr std::size_t Entries = 6;
    const std::size_t rationalsAt = at + tableSize(Entries);
    const std::size_t jpegAt = rationalsAt + 16;
    if (nextAt + 4 > block.size() || jpegAt + jpeg.size() > most) return block;
    std::vector<std::uint8_t> out(block);
    out.resize(jpegAt + jpeg.size(), 0);
    const auto put16 = [&](std::size_t p, std::uint16_t v) {
        big ? storeBig16(out.data() + p, v) : storeLittle16(out.data() + p, v);
    };
    const auto put32 = [&](std::size_t p, std::uint32_t v) {
        big ? storeBig32(out.data() + p, v) : storeLittle32(out.data() + p, v);
    };
    // Links the new directory from the first one, replacing any next pointer that was there.
    put32(nextAt, std::uint32_t(at));
    put16(at, Entries);
    std::size_t p = at + 2;
    // Writes at p and moves it on by one entry. The calls below must be as many as Entries and in
    // ascending tag order.
    const auto entry = [&](std::uint16_t tag, std::uint16_t type, std::uint32_t value) {
        put16(p, tag);
        put16(p + 2, type);
        put32(p + 4, 1);
        // A SHORT fills the first two bytes of the value field. In a big-endian block 6 must read
        // 00 06 00 00; written as 32 bits it would be 00 00 00 06.
        if (type == 3)
            put16(p + 8, std::uint16_t(value));
        else
            put32(p + 8, value);
        p += 12;
    };
    // JPEG compressed, 72 pixels per inch, where its bytes are.
    entry(0x0103, 3, 6);
    entry(XResolutionTag, 5, std::uint32_t(rationalsAt));
    entry(YResolutionTag, 5, std::uint32_t(rationalsAt + 8));
    entry(ResolutionUnitTag, 3, 2);
    entry(0x0201, 4, std::uint32_t(jpegAt));
    entry(0x0202, 4, std::uint32_t(jpeg.size()));
    // p now stands behind the last entry, at the next pointer: no directory follows.
    put32(p, 0);
    for (const std::size_t rational : {rationalsAt, rationalsAt + 8}) {
        put32(rational, 72);
        put32(rational + 4, 1);
    }
    std::copy(jpeg.begin(), jpeg.end(), out.begin() + std::ptrdiff_t(jpegAt));
    return out;
}

const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag) {
    // The result points into entries and is valid only as long as that vector is left unchanged.
    for (const Entry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

double number(const Entry& e, std::size_t index) {
    const auto u32At = [&](std::size_t at) { return loadLittle32(e.value.data() + at); };
    const std::size_t size = typeBytes(e.type);
    // The value's real length is checked as well as the count, since an Entry can be built by
    // hand. 0 also stands for an unsupported type and a zero denominator, so it cannot be told
    // from a stored 0.
    if (index >= e.count || size == 0 || (index + 1) * size > e.value.size()) return 0;
    switch (e.type) {
    case 3:
        return double(loadLittle16(e.value.data() + index * 2));
    case 4:
        return double(u32At(index * 4));
    case 5: {
        const std::uint32_t den = u32At(index * 8 + 4);
        return den == 0 ? 0 : double(u32At(index * 8)) / den;
    }
    default:
        return 0;
    }
}

} // namespace exif
