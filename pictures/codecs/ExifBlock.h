// An EXIF block taken apart and put together again, for the one format
// that keeps EXIF as directories of its own file rather than as a block:
// TIFF. JPEG and PNG carry the block as it came; a TIFF input gives a block
// made from its directories, a TIFF output gets the block's entries as its
// own.
//
// A block is a small TIFF structure: a byte order mark, a first directory
// (orientation, camera, date) pointing to the EXIF directory and the GPS
// directory. Entries are kept with their values in little-endian order,
// whatever order they came in; an entry whose values lie outside the bytes
// is dropped, as are pointers to directories not listed here (thumbnails,
// interoperability), which would point nowhere once moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ByteInput;

namespace exif {

// The tags of the first directory that travel with it.
inline constexpr std::uint16_t OrientationTag = 0x0112;
inline constexpr std::uint16_t XResolutionTag = 0x011A;
inline constexpr std::uint16_t YResolutionTag = 0x011B;
inline constexpr std::uint16_t ResolutionUnitTag = 0x0128;
inline constexpr std::uint16_t ExifDirectoryTag = 0x8769;
inline constexpr std::uint16_t GpsDirectoryTag = 0x8825;

// The most bytes a block may have: what one JPEG APP1 marker holds after
// its "Exif\0\0" lead.
inline constexpr std::size_t MaxBlockBytes = 65533 - 2 - 6;

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // count values of the type, little-endian.
    std::vector<std::uint8_t> value;
};

struct Directories {
    // The first directory, without its pointers.
    std::vector<Entry> main;
    std::vector<Entry> exif;
    std::vector<Entry> gps;
    bool isEmpty() const { return main.empty() && exif.empty() && gps.empty(); }
};

// Bytes of one value of a TIFF field type; 0 for a type there is none of.
std::size_t typeBytes(std::uint16_t type);

// The directories of a block; whatever does not make sense is left out.
Directories parseBlock(const std::uint8_t* data, std::size_t size);

// The directories of a (classic, not Big) TIFF file: the first one's
// entries that travel (the tags above and the camera's texts), its EXIF
// and GPS directories.
Directories readTiffDirectories(ByteInput& input);

// A block, little-endian, of at most MaxBlockBytes: entries that would
// pass it are left out. Empty for no entries.
std::vector<std::uint8_t> makeBlock(const Directories& directories);

// One directory with its values after it, as it reads at offset base of a
// little-endian TIFF file; pointers (next directory) are 0.
std::vector<std::uint8_t> directoryBytes(const std::vector<Entry>& entries, std::uint32_t base);

// The entry of this tag, or null.
const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag);
// The first value of a SHORT or LONG entry, of a RATIONAL one as a number.
double number(const Entry& entry, std::size_t index = 0);

} // namespace exif
