/*
 * Splits an XMP packet into the contents of JPEG APP1 markers, and joins such contents into one
 * packet again. On the way out, a packet too large for one marker becomes a small main packet that
 * names an MD5, followed by chunks that each carry that MD5, the full length and their own offset.
 * On the way in, take() is fed one marker at a time and places chunks in a buffer sized by the
 * first acceptable one. packet() is meant for when the markers are in: it checks the gathered part
 * and falls back to the main packet alone if a check fails.
 */
#include "XmpPacket.h"

#include "ByteOrder.h"

#include <QCryptographicHash>
#include <algorithm>
#include <cctype>

namespace xmp {

namespace {

constexpr std::string_view GuidProperty = "xmpNote:HasExtendedXMP";
// The extended part's length a file may claim: a packet larger than this
// is refused rather than gathered.
constexpr std::uint32_t MaxExtendedBytes = 16u << 20;

// The case matters: packet() compares this text with the file's GUID character by character.
std::string md5Hex(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArrayView(bytes.data(), qsizetype(bytes.size())),
                                    QCryptographicHash::Md5)
        .toHex()
        .toUpper()
        .toStdString();
}

// The packet without its <?xpacket ...?> wrapper: the x:xmpmeta element,
// or the rdf:RDF one when there is none.
std::string withoutWrapper(const std::string& packet) {
    std::size_t from = packet.find("<x:xmpmeta");
    std::string end = "</x:xmpmeta>";
    if (from == std::string::npos) {
        from = packet.find("<rdf:RDF");
        end = "</rdf:RDF>";
    }
    const std::size_t to = packet.rfind(end);
    // A packet with neither element, or with its tags out of order, comes back whole, so the
    // caller still has something to split.
    if (from == std::string::npos || to == std::string::npos || to < from) return packet;
    return packet.substr(from, to + end.size() - from);
}

// The main packet of an extended one: nothing but the extended part's GUID.
std::string mainPacketFor(const std::string& guid) {
    return "<?xpacket begin=\"\xEF\xBB\xBF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n"
           "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n"
           " <rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n"
           "  <rdf:Description rdf:about=\"\"\n"
           "    xmlns:xmpNote=\"http://ns.adobe.com/xmp/note/\"\n"
           "   xmpNote:HasExtendedXMP=\"" +
           guid +
           "\"/>\n"
           " </rdf:RDF>\n"
           "</x:xmpmeta>\n"
           "<?xpacket end=\"w\"?>";
}

// The GUID the main packet names, as an attribute or as an element.
std::string guidIn(const std::string& packet) {
    const std::size_t at = packet.find(GuidProperty);
    if (at == std::string::npos) return {};
    // In the attribute form this stops at the quote that opens the value, in the element form at
    // the > that ends the tag; either way the GUID starts one character later.
    const std::size_t start = packet.find_first_of("\">", at + GuidProperty.size());
    if (start == std::string::npos) return {};
    const std::string guid = packet.substr(start + 1, 32);
    // substr() gives fewer than 32 characters near the packet's end, hence the test of the size as
    // well as of the digits.
    if (guid.size() != 32 ||
        !std::all_of(guid.begin(), guid.end(), [](char c) { return std::isxdigit(c); }))
        return {};
    return guid;
}

// The inside of the first rdf:RDF element of a document.
std::string rdfContents(const std::string& document) {
    const std::size_t open = document.find("<rdf:RDF");
    if (open == std::string::npos) return {};
    const std::size_t start = document.find('>', open);
    const std::size_t end = document.rfind("</rdf:RDF>");
    if (start == std::string::npos || end == std::string::npos || end < start) return {};
    return document.substr(start + 1, end - start - 1);
}

// The main packet without its note of the GUID, in either form.
std::string withoutGuidNote(std::string packet) {
    // The element form is tried first, because the search for the bare name below would also match
    // inside its tag.
    const std::string element = "<" + std::string(GuidProperty) + ">";
    std::size_t at = packet.find(element);
    if (at != std::string::npos) {
        const std::string close = "</" + std::string(GuidProperty) + ">";
        const std::size_t end = packet.find(close, at);
        if (end != std::string::npos) packet.erase(at, end + close.size() - at);
        return packet;
    }
    at = packet.find(GuidProperty);
    if (at == std::string::npos) return packet;
    const std::size_t quote = packet.find('"', at);
    const std::size_t closing = quote == std::string::npos ? quote : packet.find('"', quote + 1);
    // Only the attribute goes, from its name to its closing quote; the element that holds it and
    // its other attributes stay.
    if (closing != std::string::npos) packet.erase(at, closing + 1 - at);
    return packet;
}

} // namespace

std::vector<std::string> jpegMarkers(const std::string& packet) {
    std::vector<std::string> markers;
    if (packet.size() <= MainPacketBytes) {
        markers.push_back(std::string(MainLead) + packet);
        return markers;
    }
    // The wrapper goes before the hash is taken, so the GUID covers exactly the bytes the chunks
    // carry, which are the ones packet() hashes again.
    const std::string extended = withoutWrapper(packet);
    const std::string guid = md5Hex(extended);
    markers.push_back(std::string(MainLead) + mainPacketFor(guid));
    for (std::size_t at = 0; at < extended.size(); at += ExtensionChunkBytes) {
        std::string m(ExtensionLead);
        m += guid;
        std::uint8_t numbers[8];
        storeBig32(numbers, std::uint32_t(extended.size()));
        storeBig32(numbers + 4, std::uint32_t(at));
        m.append(reinterpret_cast<const char*>(numbers), 8);
        // append() stops at the end of the string, so the last chunk is simply shorter.
        m.append(extended, at, ExtensionChunkBytes);
        markers.push_back(std::move(m));
    }
    return markers;
}

bool JpegXmpReader::take(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (bytes.substr(0, MainLead.size()) == MainLead) {
        // The first main packet that isn't empty wins; later ones are recognised as XMP but
        // dropped.
        if (main_.empty()) main_ = bytes.substr(MainLead.size());
        return true;
    }
    if (bytes.substr(0, ExtensionLead.size()) != ExtensionLead) return false;
    // 35 bytes of lead, 32 of GUID and 8 of numbers: the length is read at byte 67, the offset at
    // 71 and the chunk starts at 75.
    const std::size_t head = ExtensionLead.size() + 32 + 8;
    if (size < head) return true;
    const std::string guid(bytes.substr(ExtensionLead.size(), 32));
    const std::uint32_t length = loadBig32(data + ExtensionLead.size() + 32);
    const std::uint32_t offset = loadBig32(data + ExtensionLead.size() + 36);
    const std::size_t chunk = size - head;
    if (guid_.empty()) {
        // A refused length leaves guid_ empty, so a later chunk can still set up the buffer. The
        // marker is XMP all the same, hence true.
        if (length == 0 || length > MaxExtendedBytes) return true;
        guid_ = guid;
        extendedBytes_ = length;
        extended_.assign(length, '\0');
    }
    // offset is tested before the subtraction, which would otherwise wrap. With a length of 100
    // and an offset of 90, a chunk of 20 is dropped, as only 10 bytes remain.
    if (guid != guid_ || length != extendedBytes_ || offset > length || chunk > length - offset)
        return true;
    std::copy(data + head, data + size, extended_.begin() + offset);
    // This counts bytes as they come, so a repeated chunk counts twice; the MD5 in packet() is
    // what shows a gap.
    received_ += chunk;
    return true;
}

std::string JpegXmpReader::packet() const {
    if (guid_.empty() || received_ < extendedBytes_ || guidIn(main_) != guid_ ||
        md5Hex(extended_) != guid_)
        return main_;
    const std::string properties = rdfContents(extended_);
    std::string merged = withoutGuidNote(main_);
    // The properties go in just before the last closing tag, beside the main packet's own
    // descriptions.
    const std::size_t end = merged.rfind("</rdf:RDF>");
    if (properties.empty() || end == std::string::npos) return main_;
    merged.insert(end, properties);
    return merged;
}

} // namespace xmp
