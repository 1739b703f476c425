// What one JPEG marker segment holds, and the lead that tells an EXIF
// marker from the other APP1 markers.
#pragma once

#include <cstddef>
#include <string_view>

// The most bytes one JPEG marker holds after its length field: the field
// is 2 bytes, counts itself, and is at most 65535.
inline constexpr std::size_t JpegMarkerBytes = 65535 - 2;

namespace exif {

// The lead of a JPEG's EXIF marker, before the block; some WebP writers
// keep it in their EXIF chunk.
inline constexpr std::string_view JpegLead{"Exif\0\0", 6};

// Whether bytes begin with JpegLead.
inline bool startsWithJpegLead(const unsigned char* data, std::size_t size) {
    return size >= JpegLead.size() &&
           std::string_view(reinterpret_cast<const char*>(data), JpegLead.size()) == JpegLead;
}

} // namespace exif
