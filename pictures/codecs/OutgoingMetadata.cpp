/*
 * Filters a copy of the metadata part by part: the profile, the EXIF block, XMP and IPTC, then the
 * texts. A profile, block or record that is unsound or too large for the carrier is cleared and
 * reported through note(), while what the format has no place for goes silently. Texts are made
 * UTF-8 before their sizes are judged, because the conversion can lengthen them.
 */
#include "OutgoingMetadata.h"

#include "ByteOrder.h"
#include "Error.h"
#include "ExifBlock.h"
#include "MetadataText.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t IccHeaderBytes = 128;

// A PNG text's keyword: 1 to 79 printable Latin-1 characters, no space at
// either end or two together.
bool pngKeyword(const std::string& utf8) {
    std::string k;
    // The length is counted in Latin-1 bytes, so an accented letter of two UTF-8 bytes counts
    // once.
    if (!metadata_text::toLatin1(utf8, k) || k.empty() || k.size() > 79) return false;
    if (k.front() == ' ' || k.back() == ' ' || k.find("  ") != std::string::npos) return false;
    return std::all_of(k.begin(), k.end(), [](char c) {
        const unsigned char u = static_cast<unsigned char>(c);
        // Leaves out the control characters and 160, the no-break space.
        return (u >= 32 && u <= 126) || u >= 161;
    });
}

} // namespace

bool soundIccProfile(const std::vector<std::uint8_t>& profile) {
    // The length test comes first because it keeps the reads at offsets 0 and 36 inside the
    // profile.
    return profile.size() >= IccHeaderBytes && loadBig32(profile.data()) == profile.size() &&
           std::memcmp(profile.data() + 36, "acsp", 4) == 0;
}

PictureMetadata outgoingMetadata(const PictureMetadata& given, MetadataCarrier carrier,
                                 const MetadataLeftOut& leftOut) {
    const auto note = [&](const Error& error) {
        // An empty std::function throws when called, and the callback is optional.
        if (leftOut) leftOut(error);
    };
    const bool jpeg = carrier == MetadataCarrier::Jpeg;
    PictureMetadata m = given;
    if (!m.icc.empty()) {
        if (!soundIccProfile(m.icc)) {
            note(Error::iccProfileNotSound());
            m.icc.clear();
        } else if (jpeg && m.icc.size() > JpegMaxIccBytes) {
            // The limit is 255 * 65519 = 16707345 bytes.
            note(Error::iccProfileTooLarge(m.icc.size(), JpegMaxIccBytes));
            m.icc.clear();
        }
    }
    if (!m.exif.empty()) {
        int width = 0, height = 0;
        // Measured on the block as given, before soundBlock() works on it. A size already recorded
        // is kept, and it stays even when the block itself is dropped below.
        if (m.exifThumbnailWidth == 0 &&
            exif::thumbnailSize(m.exif.data(), m.exif.size(), width, height)) {
            m.exifThumbnailWidth = width;
            m.exifThumbnailHeight = height;
        }
        std::vector<std::uint8_t> block = exif::soundBlock(m.exif.data(), m.exif.size());
        if (block.empty()) {
            note(Error::exifBlockNotSound());
        } else if (jpeg && block.size() > exif::MaxBlockBytes) {
            note(Error::metadataTooLargeForJpeg("the EXIF block", block.size(),
                                                exif::MaxBlockBytes));
            block.clear();
        }
        // Empty when the block was refused above, so this also clears the old one.
        m.exif = std::move(block);
    }
    if (carrier == MetadataCarrier::Webp) m.iptc.clear();
    if (carrier == MetadataCarrier::Png) {
        m.iptc.clear();
        // An iTXt chunk holds UTF-8 alone.
        if (!m.xmp.empty() && !metadata_text::isUtf8(m.xmp)) {
            note(Error::xmpNotUtf8());
            m.xmp.clear();
        }
    }
    // Texts are UTF-8 (as a reader makes them), a PNG's under a keyword it
    // takes.
    for (PictureMetadata::Text& t : m.texts)
        if (!metadata_text::isUtf8(t.text))
            t.text = metadata_text::fromUnknown(t.text.data(), t.text.size());
    if (carrier == MetadataCarrier::Png)
        std::erase_if(m.texts,
                      [](const PictureMetadata::Text& t) { return !pngKeyword(t.keyword); });
    if (jpeg && m.iptc.size() > JpegMaxIptcBytes) {
        note(Error::metadataTooLargeForJpeg("the IPTC record", m.iptc.size(), JpegMaxIptcBytes));
        m.iptc.clear();
    }
    // A JPEG carries its comments, one a marker; a TIFF or WebP none of
    // the texts.
    std::erase_if(m.texts, [&](const PictureMetadata::Text& t) {
        if (carrier == MetadataCarrier::Tiff || carrier == MetadataCarrier::Webp) return true;
        if (!jpeg) return false;
        if (t.keyword != PictureMetadata::CommentKeyword) return true;
        // A comment that exactly fills the marker stays. The size is that of the UTF-8 text, in
        // which each Latin-1 byte from 128 up has become two.
        if (t.text.size() <= JpegMarkerBytes) return false;
        note(Error::metadataTooLargeForJpeg("a comment", t.text.size(), JpegMarkerBytes));
        return true;
    });
    return m;
}
