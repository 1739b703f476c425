#include "OutgoingMetadata.h"

#include "ByteOrder.h"
#include "Error.h"
#include "ExifBlock.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::size_t IccHeaderBytes = 128;

} // namespace

bool soundIccProfile(const std::vector<std::uint8_t>& profile) {
    return profile.size() >= IccHeaderBytes && loadBig32(profile.data()) == profile.size() &&
           std::memcmp(profile.data() + 36, "acsp", 4) == 0;
}

PictureMetadata outgoingMetadata(const PictureMetadata& given, MetadataCarrier carrier,
                                 const MetadataLeftOut& leftOut) {
    const auto note = [&](const Error& error) {
        if (leftOut) leftOut(error);
    };
    const bool jpeg = carrier == MetadataCarrier::Jpeg;
    PictureMetadata m = given;
    if (!m.icc.empty()) {
        if (!soundIccProfile(m.icc)) {
            note(Error::iccProfileNotSound());
            m.icc.clear();
        } else if (jpeg && m.icc.size() > JpegMaxIccBytes) {
            note(Error::iccProfileTooLarge(m.icc.size(), JpegMaxIccBytes));
            m.icc.clear();
        }
    }
    if (!m.exif.empty()) {
        std::vector<std::uint8_t> block = exif::soundBlock(m.exif.data(), m.exif.size());
        if (block.empty()) {
            note(Error::exifBlockNotSound());
        } else if (jpeg && block.size() > JpegMarkerBytes - JpegExifLeadBytes) {
            note(Error::metadataTooLargeForJpeg("the EXIF block", block.size(),
                                                JpegMarkerBytes - JpegExifLeadBytes));
            block.clear();
        }
        m.exif = std::move(block);
    }
    if (carrier == MetadataCarrier::Png) m.iptc.clear();
    if (jpeg && m.iptc.size() > JpegMaxIptcBytes) {
        note(Error::metadataTooLargeForJpeg("the IPTC record", m.iptc.size(), JpegMaxIptcBytes));
        m.iptc.clear();
    }
    // A JPEG carries its comments, one a marker; a TIFF none of the texts.
    std::erase_if(m.texts, [&](const PictureMetadata::Text& t) {
        if (carrier == MetadataCarrier::Tiff) return true;
        if (!jpeg) return false;
        if (t.keyword != PictureMetadata::CommentKeyword) return true;
        if (t.text.size() <= JpegMarkerBytes) return false;
        note(Error::metadataTooLargeForJpeg("a comment", t.text.size(), JpegMarkerBytes));
        return true;
    });
    return m;
}
