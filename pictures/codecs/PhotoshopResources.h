// IPTC-IIM in JPEG: Photoshop's image resources in APP13 markers led by
// "Photoshop 3.0\0", the IPTC datasets in the resource of id 0x0404.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace photoshop {

inline constexpr std::string_view Lead{"Photoshop 3.0\0", 14};
inline constexpr std::uint16_t IptcResource = 0x0404;

// The IPTC datasets of the resources (the markers' contents after the lead,
// one after another); empty when there are none.
std::vector<std::uint8_t> iptcOf(const std::vector<std::uint8_t>& resources);

// An APP13 marker's contents holding the datasets as the one resource.
std::vector<std::uint8_t> jpegMarker(const std::vector<std::uint8_t>& iptc);

} // namespace photoshop
