// XMP as JPEG holds it: one APP1 marker of at most 65504 bytes of packet
// after its namespace, and, for a larger packet, the extended part split
// over further APP1 markers, each led by the namespace of the extension,
// the part's GUID (the MD5 of its bytes, 32 upper-case hex digits), its
// full length and the chunk's offset, the main packet naming the GUID in
// xmpNote:HasExtendedXMP.
#pragma once

#include "JpegMarkers.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xmp {

inline constexpr std::string_view MainLead{"http://ns.adobe.com/xap/1.0/\0", 29};
inline constexpr std::string_view ExtensionLead{"http://ns.adobe.com/xmp/extension/\0", 35};
// The most packet one marker holds after MainLead.
inline constexpr std::size_t MainPacketBytes = 65504;
// The most of the extended part one marker holds after its lead, GUID,
// length and offset.
inline constexpr std::size_t ExtensionChunkBytes =
    JpegMarkerBytes - ExtensionLead.size() - 32 - 4 - 4;

// The contents of the APP1 markers for a packet: one marker's when it fits
// in one, else the main packet's then the extended part's.
std::vector<std::string> jpegMarkers(const std::string& packet);

// Gathers a JPEG's XMP markers (their contents, after the marker's length)
// and makes one packet of them.
class JpegXmpReader {
public:
    // Takes the contents of an APP1 marker; false when it is no XMP.
    bool take(const std::uint8_t* data, std::size_t size);
    // The packet, the extended part's properties joined into the main one
    // when its GUID matches, its length is complete and its MD5 is right.
    std::string packet() const;

private:
    std::string main_;
    std::string guid_;
    std::uint32_t extendedBytes_ = 0;
    // The extended part, and which of its bytes have come.
    std::string extended_;
    std::size_t received_ = 0;
};

} // namespace xmp
