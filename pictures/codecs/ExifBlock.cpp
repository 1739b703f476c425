// EXIF directories read from a block or a TIFF file and written back, every
// offset and length checked against the bytes there are.
#include "ExifBlock.h"

#include "ByteInput.h"
#include "ByteOrder.h"

#include <algorithm>
#include <cstring>

namespace exif {

namespace {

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

// Reads fields of a TIFF structure in its own byte order.
class Reader {
public:
    Reader(ByteInput& input, bool bigEndian) : input_(input), bigEndian_(bigEndian) {}

    bool bytes(std::uint64_t at, void* out, std::size_t n) {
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
        std::vector<Entry> entries;
        std::uint16_t count = 0;
        if (!u16(offset, count)) return entries;
        count = std::min(count, MaxEntries);
        std::size_t kept = 0;
        for (std::uint16_t i = 0; i < count; ++i) {
            const std::uint64_t at = offset + 2 + 12 * std::uint64_t(i);
            Entry e;
            if (!u16(at, e.tag) || !u16(at + 2, e.type) || !u32(at + 4, e.count)) break;
            if (e.tag == ExifDirectoryTag || e.tag == GpsDirectoryTag) {
                std::uint32_t pointer = 0;
                if (u32(at + 8, pointer)) {
                    if (e.tag == ExifDirectoryTag && exifAt) *exifAt = pointer;
                    if (e.tag == GpsDirectoryTag && gpsAt) *gpsAt = pointer;
                }
                continue;
            }
            if (e.tag == InteroperabilityTag) continue;
            const std::size_t size = typeBytes(e.type);
            if (size == 0 || e.count == 0 || e.count > MaxBlockBytes / size) continue;
            const std::size_t length = size * e.count;
            if (kept + length > MaxBlockBytes) continue;
            std::uint64_t valueAt = at + 8;
            if (length > 4) {
                std::uint32_t pointer = 0;
                if (!u32(at + 8, pointer)) continue;
                valueAt = pointer;
            }
            e.value.resize(length);
            if (!bytes(valueAt, e.value.data(), length)) continue;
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
        if (e.type == 5 || e.type == 10) element = 4;
        if (element < 2) return;
        for (std::size_t at = 0; at + element <= e.value.size(); at += element)
            std::reverse(e.value.begin() + std::ptrdiff_t(at),
                         e.value.begin() + std::ptrdiff_t(at + element));
    }

    ByteInput& input_;
    bool bigEndian_;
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
    return r.u16(2, magic) && magic == 42 && r.u32(4, first);
}

Directories readAll(ByteInput& input) {
    Directories d;
    bool bigEndian = false;
    std::uint32_t first = 0;
    if (!header(input, bigEndian, first)) return d;
    Reader r(input, bigEndian);
    std::uint32_t exifAt = 0, gpsAt = 0;
    for (Entry& e : r.directory(first, &exifAt, &gpsAt))
        if (travelsInMain(e.tag)) d.main.push_back(std::move(e));
    if (exifAt != 0 && exifAt != first) d.exif = r.directory(exifAt, nullptr, nullptr);
    if (gpsAt != 0 && gpsAt != first && gpsAt != exifAt)
        d.gps = r.directory(gpsAt, nullptr, nullptr);
    return d;
}

std::size_t directorySize(const std::vector<Entry>& entries) {
    std::size_t size = 2 + 12 * entries.size() + 4;
    for (const Entry& e : entries)
        if (e.value.size() > 4) size += (e.value.size() + 1) & ~std::size_t(1);
    return size;
}

Entry pointerEntry(std::uint16_t tag, std::uint32_t offset) {
    Entry e{tag, 4, 1, std::vector<std::uint8_t>(4)};
    storeLittle32(e.value.data(), offset);
    return e;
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

std::vector<std::uint8_t> directoryBytes(const std::vector<Entry>& given, std::uint32_t base) {
    std::vector<Entry> entries = given;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.tag < b.tag; });
    std::vector<std::uint8_t> out(directorySize(entries), 0);
    storeLittle16(out.data(), std::uint16_t(entries.size()));
    std::size_t values = 2 + 12 * entries.size() + 4;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const Entry& e = entries[i];
        const std::size_t at = 2 + 12 * i;
        storeLittle16(out.data() + at, e.tag);
        storeLittle16(out.data() + at + 2, e.type);
        storeLittle32(out.data() + at + 4, e.count);
        if (e.value.size() <= 4) {
            std::copy(e.value.begin(), e.value.end(), out.begin() + std::ptrdiff_t(at + 8));
        } else {
            storeLittle32(out.data() + at + 8, base + std::uint32_t(values));
            std::copy(e.value.begin(), e.value.end(), out.begin() + std::ptrdiff_t(values));
            values += (e.value.size() + 1) & ~std::size_t(1);
        }
    }
    return out;
}

std::vector<std::uint8_t> makeBlock(const Directories& given) {
    Directories d = given;
    for (;;) {
        std::vector<Entry> main = d.main;
        const std::size_t pointers = (d.exif.empty() ? 0 : 1) + (d.gps.empty() ? 0 : 1);
        const std::size_t mainSize = directorySize(main) + 12 * pointers;
        const std::uint32_t exifAt = std::uint32_t(8 + mainSize);
        const std::uint32_t gpsAt =
            std::uint32_t(exifAt + (d.exif.empty() ? 0 : directorySize(d.exif)));
        const std::size_t total = gpsAt + (d.gps.empty() ? 0 : directorySize(d.gps));
        if (total > MaxBlockBytes) {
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
            continue;
        }
        if (main.empty() && d.exif.empty() && d.gps.empty()) return {};
        if (!d.exif.empty()) main.push_back(pointerEntry(ExifDirectoryTag, exifAt));
        if (!d.gps.empty()) main.push_back(pointerEntry(GpsDirectoryTag, gpsAt));
        std::vector<std::uint8_t> block{'I', 'I', 42, 0, 8, 0, 0, 0};
        const auto append = [&](const std::vector<std::uint8_t>& bytes) {
            block.insert(block.end(), bytes.begin(), bytes.end());
        };
        append(directoryBytes(main, 8));
        if (!d.exif.empty()) append(directoryBytes(d.exif, exifAt));
        if (!d.gps.empty()) append(directoryBytes(d.gps, gpsAt));
        return block;
    }
}

const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag) {
    for (const Entry& e : entries)
        if (e.tag == tag) return &e;
    return nullptr;
}

double number(const Entry& e, std::size_t index) {
    const auto u32At = [&](std::size_t at) { return loadLittle32(e.value.data() + at); };
    const std::size_t size = typeBytes(e.type);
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
