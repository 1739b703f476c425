// An EXIF block checked, taken apart and put together again. JPEG and PNG
// carry a block in its own layout, made sound first (soundBlock()); the
// one format that keeps EXIF as directories of its own file, TIFF, gives a
// block made from its directories and takes a block's directories as its
// own (makeBlock()).
//
// A block is a small TIFF structure: a byte order mark, a first directory
// (orientation, camera, date) pointing to the EXIF directory and the GPS
// directory. Entries taken apart are kept with their values in
// little-endian order, whatever order they came in; an entry whose values
// lie outside the bytes is dropped, as are pointers to directories not
// listed here (thumbnails, interoperability), which would point nowhere
// once moved. A maker's note stays where it was, counted from the TIFF
// header, wherever that can be: many hold offsets counted from there.
#pragma once

#include "JpegMarkers.h"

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
// its lead.
inline constexpr std::size_t MaxBlockBytes = JpegMarkerBytes - JpegLead.size();

struct Entry {
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    // count values of the type, little-endian.
    std::vector<std::uint8_t> value;
    // Where a value of more than 4 bytes lay in its source, counted from
    // the TIFF header; 0 for a value held in the entry.
    std::uint32_t sourceOffset = 0;
};

inline constexpr std::uint16_t MakerNoteTag = 0x927C;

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

// The bytes of a tag's values in the first directory of a (classic) TIFF
// file, as the file holds them, whatever their type and byte order; empty
// when the tag is not there, its values lie outside the file, or they pass
// `most` bytes.
std::vector<std::uint8_t> firstDirectoryBytes(ByteInput& input, std::uint16_t tag,
                                              std::size_t most);

// A block, little-endian, of at most maxBytes: each directory's entries
// sorted by tag, each tag once; entries that would pass the size are left
// out, the largest first. The maker's note lies at its source offset when
// that falls past the directories and within the size. Empty for no
// entries.
struct Block {
    std::vector<std::uint8_t> bytes;
    // Where the EXIF and GPS directories start; 0 for none.
    std::uint32_t exifAt = 0;
    std::uint32_t gpsAt = 0;
};
Block layOutBlock(const Directories& directories, std::size_t maxBytes = MaxBlockBytes);
std::vector<std::uint8_t> makeBlock(const Directories& directories);

// The block as a file may carry it whole, in its own byte order and
// layout, so that every offset in it (a maker's note's among them) stays
// true: in each directory, entries of an unknown type, whose values lie
// outside the block, that repeat a tag, an orientation outside 1 to 8 and
// pointers to data it cannot vouch for (strips, thumbnails) are left out,
// the rest sorted by tag; pointers to directories that do not parse are
// left out; the thumbnail's directory (IFD1) is dropped, and the bytes
// after everything kept cut off. Empty when it holds no TIFF header or no
// first directory.
std::vector<std::uint8_t> soundBlock(const std::uint8_t* data, std::size_t size);

// The pixels across and down of the thumbnail a block's IFD1 holds: the
// JPEG's frame (160 x 120 when it cannot be read), or the directory's own
// width and length; false for none.
bool thumbnailSize(const std::uint8_t* data, std::size_t size, int& width, int& height);

// A sound block (soundBlock()) with a JPEG thumbnail appended as its IFD1,
// the first directory pointing to it; the block as it was when the result
// would pass `most` bytes.
std::vector<std::uint8_t> withThumbnail(const std::vector<std::uint8_t>& block,
                                        const std::vector<std::uint8_t>& jpeg, std::size_t most);

// The entry of this tag, or null.
const Entry* find(const std::vector<Entry>& entries, std::uint16_t tag);
// The first value of a SHORT or LONG entry, of a RATIONAL one as a number.
double number(const Entry& entry, std::size_t index = 0);

} // namespace exif
