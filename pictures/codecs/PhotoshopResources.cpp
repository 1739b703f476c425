/*
 * Finds the IPTC datasets by walking the resources one after another, and wraps datasets as a
 * single resource for writing; both sides pad odd lengths to even.
 */
#include "PhotoshopResources.h"

#include "ByteOrder.h"

#include <cstring>

namespace photoshop {

std::vector<std::uint8_t> iptcOf(const std::vector<std::uint8_t>& r) {
    // Each resource: "8BIM", its id, a name (a length byte and that many
    // bytes, padded to an even count), its size, its data padded to even.
    std::size_t at = 0;
    // 12 bytes is the smallest resource: signature 4, id 2, empty name 2, size 4.
    while (at + 12 <= r.size() && std::memcmp(r.data() + at, "8BIM", 4) == 0) {
        const std::uint16_t id = loadBig16(r.data() + at + 4);
        // Length byte and name together, rounded up to even: a name of 0 bytes takes 2, of 3 takes
        // 4, of 4 takes 6.
        const std::size_t nameBytes = (std::size_t(r[at + 6]) + 2) & ~std::size_t(1);
        const std::size_t sizeAt = at + 6 + nameBytes;
        if (sizeAt + 4 > r.size()) break;
        const std::uint32_t size = loadBig32(r.data() + sizeAt);
        const std::size_t dataAt = sizeAt + 4;
        // Compared with what remains, so a huge size cannot overflow a sum.
        if (size > r.size() - dataAt) break;
        if (id == IptcResource && size > 0)
            return {r.begin() + std::ptrdiff_t(dataAt), r.begin() + std::ptrdiff_t(dataAt + size)};
        at = dataAt + ((std::size_t(size) + 1) & ~std::size_t(1));
    }
    return {};
}

std::vector<std::uint8_t> jpegMarker(const std::vector<std::uint8_t>& iptc) {
    const std::size_t head = Lead.size() + 12;
    // The zero fill supplies the empty name and the pad byte: 5 bytes of datasets make 14 + 12 + 6
    // = 32, with 5 stored as the size.
    std::vector<std::uint8_t> m(head + ((iptc.size() + 1) & ~std::size_t(1)), 0);
    std::memcpy(m.data(), Lead.data(), Lead.size());
    std::memcpy(m.data() + Lead.size(), "8BIM", 4);
    storeBig16(m.data() + Lead.size() + 4, IptcResource);
    storeBig32(m.data() + Lead.size() + 8, std::uint32_t(iptc.size()));
    if (!iptc.empty()) std::memcpy(m.data() + head, iptc.data(), iptc.size());
    return m;
}

} // namespace photoshop
