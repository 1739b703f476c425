// What of a photo's metadata goes into a file of each format: only what the
// format carries, and of that only what is sound, so that every file
// written is valid for its format whatever the input held. Each writer
// takes its metadata through here; findedges does so first with a note of
// each part left out, for its warnings.
#pragma once

#include "JpegMarkers.h"
#include "Rows.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

class Error;

enum class MetadataCarrier { Jpeg, Png, Tiff, Webp };

// An ICC profile in JPEG: at most 255 APP2 markers of 65519 bytes each
// after their "ICC_PROFILE\0", number and count.
inline constexpr std::size_t JpegMaxIccBytes = 255 * std::size_t(65519);
// An IPTC-IIM resource in one JPEG APP13 marker: after "Photoshop 3.0\0"
// and the resource's own header ("8BIM", id, empty name, length), and
// room for the pad byte of an odd length.
inline constexpr std::size_t JpegMaxIptcBytes = JpegMarkerBytes - 14 - 12 - 1;

// Whether the bytes begin as an ICC profile: at least the 128-byte header,
// whose size field gives their length, and 'acsp' at offset 36.
bool soundIccProfile(const std::vector<std::uint8_t>& profile);

// Gets each part left out, as a message.
using MetadataLeftOut = std::function<void(const Error&)>;

// The metadata a file of this format is given: the parts it does not carry
// dropped without a word; a profile whose header is not sound, or that is
// larger than a JPEG carries, and an EXIF block that holds no TIFF
// structure, or that is larger than its JPEG marker, dropped with a note
// to leftOut; a block's directories made sound (exif::soundBlock()).
// Taking the result through again changes nothing.
PictureMetadata outgoingMetadata(const PictureMetadata& metadata, MetadataCarrier carrier,
                                 const MetadataLeftOut& leftOut = {});
