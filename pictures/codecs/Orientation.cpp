/*
 * Reads the orientation from the EXIF block, resets it there, and turns the rows to match. start()
 * settles the orientation and the outgoing format, and the other methods branch on it: 1 passes
 * rows through, 2 mirrors each row in a one-row band, and 3 to 8 copy rows into held_ until
 * finish() has handOnHeld() send them on. The next sink sees only the turned format, with its own
 * row numbers from the top down.
 */
#include "Orientation.h"

#include "ByteOrder.h"
#include "ExifBlock.h"
#include "Memory.h"

#include <algorithm>
#include <cstring>

namespace exif {

namespace {

// A picture without metadata counts as upright, which is why uprightFormat() may dereference the
// metadata for any other orientation.
int orientationOfFormat(const RowFormat& format) {
    return format.metadata ? orientationOf(format.metadata->exif) : 1;
}

} // namespace

int orientationOf(const std::vector<std::uint8_t>& block) {
    const Directories directories = parseBlock(block.data(), block.size());
    const Entry* entry = find(directories.main, OrientationTag);
    if (!entry || entry->count < 1) return 1;
    const double value = number(*entry);
    // The range is tested before the conversion, so int() only sees values from 1 to 8.
    return value >= 1 && value <= 8 ? int(value) : 1;
}

std::vector<std::uint8_t> uprightBlock(std::vector<std::uint8_t> block) {
    const std::size_t size = block.size();
    if (size < 8) return block;
    std::uint8_t* b = block.data();
    const bool big = b[0] == 'M' && b[1] == 'M';
    if (!big && !(b[0] == 'I' && b[1] == 'I')) return block;
    const auto u16 = [&](std::size_t at) { return big ? loadBig16(b + at) : loadLittle16(b + at); };
    const std::uint32_t first = big ? loadBig32(b + 4) : loadLittle32(b + 4);
    // The size is at least 8 here, so the subtraction cannot wrap, and the two bytes of the entry
    // count lie inside the block.
    if (first > size - 2) return block;
    const std::size_t count = u16(first);
    for (std::size_t i = 0; i < count; ++i) {
        // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 begins
        // at 8 + 2 + 12 = 22.
        const std::size_t at = first + 2 + 12 * i;
        if (at + 12 > size) break;
        // A SHORT, its value in the entry itself.
        if (u16(at) != OrientationTag || u16(at + 2) != 3) continue;
        // A SHORT fills the first two bytes of the four-byte value field, so 1 is written as 0, 1
        // in big-endian order and 1, 0 in little-endian.
        b[at + 8] = big ? 0 : 1;
        b[at + 9] = big ? 1 : 0;
        break;
    }
    return block;
}

} // namespace exif

RowFormat UprightRows::uprightFormat(const RowFormat& format, int orientation) {
    RowFormat out = format;
    if (orientation == 1) return out;
    // The metadata is shared with the incoming format, so the changes go into a copy.
    auto metadata = std::make_shared<PictureMetadata>(*format.metadata);
    metadata->exif = exif::uprightBlock(std::move(metadata->exif));
    // Orientations 5 to 8 exchange the axes: a stored 6000 by 4000 picture goes on as 4000 by
    // 6000.
    if (orientation >= 5) {
        std::swap(out.width, out.height);
        std::swap(metadata->xResolution, metadata->yResolution);
    }
    out.metadata = std::move(metadata);
    return out;
}

// Counts the buffers start() takes for the same orientation, so the two must change together; the
// next sink is asked about the turned format, since that is what it will receive.
std::uint64_t UprightRows::memoryFor(const RowFormat& format) const {
    const int orientation = exif::orientationOfFormat(format);
    const RowFormat out = uprightFormat(format, orientation);
    std::uint64_t own = 0;
    if (orientation == 2)
        own = multiplyBytes(format.rowBytes(), std::uint64_t(bandRowsFor(format.rowBytes(), 1)));
    else if (orientation > 2)
        own = addBytes(
            multiplyBytes(format.rowBytes(), std::uint64_t(format.height)),
            multiplyBytes(out.rowBytes(), std::uint64_t(bandRowsFor(out.rowBytes(), out.height))));
    return addBytes(own, next_.memoryFor(out));
}

void UprightRows::start(const RowFormat& format) {
    orientation_ = format.isEmpty() ? 1 : exif::orientationOfFormat(format);
    in_ = format;
    out_ = uprightFormat(format, orientation_);
    next_.start(out_);
    if (orientation_ == 2) band_ = RowBand(format.rowBytes(), 1);
    if (orientation_ > 2) {
        held_.assign(format.rowBytes() * std::size_t(format.height), 0);
        band_ = RowBand(out_.rowBytes(), bandRowsFor(out_.rowBytes(), out_.height));
    }
}

void UprightRows::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (orientation_ == 1) {
        next_.putRows(y, count, rows);
        return;
    }
    const std::size_t rowBytes = in_.rowBytes();
    const std::size_t pixel = in_.bytesPerPixel();
    if (orientation_ == 2) {
        for (int i = 0; i < count; ++i) {
            std::uint8_t* out = band_.row(0);
            // Starts just past the last pixel and steps back before each copy. Whole pixels move,
            // so the channels inside one keep their order.
            const std::uint8_t* in = rows[i] + rowBytes;
            for (int x = 0; x < in_.width; ++x, out += pixel)
                std::memcpy(out, in -= pixel, pixel);
            next_.putRows(y + i, 1, band_.rows());
        }
        return;
    }
    // Each row lands at its own place by number, so a row that comes again simply overwrites the
    // earlier copy.
    for (int i = 0; i < count; ++i)
        std::memcpy(held_.data() + std::size_t(y + i) * rowBytes, rows[i], rowBytes);
}

void UprightRows::handOnHeld() {
    const int w = in_.width, h = in_.height;
    const std::size_t pixel = in_.bytesPerPixel();
    const std::size_t rowBytes = in_.rowBytes();
    // Where the pixel (x, y) of the upright picture is held: the first row
    // and column of the stored picture lie on the sides the orientation
    // names.
    const auto at = [&](int x, int y) -> const std::uint8_t* {
        int sx = x, sy = y;
        // Orientations 5 to 8 take the stored column from y and the stored row from x, as the
        // upright picture is h wide and w high. With w = 3, h = 2 and orientation 6, upright (0,
        // 0) comes from stored (0, 1), the bottom left, and upright (1, 0) from stored (0, 0).
        switch (orientation_) {
        case 3:
            sx = w - 1 - x, sy = h - 1 - y;
            break;
        case 4:
            sy = h - 1 - y;
            break;
        case 5:
            sx = y, sy = x;
            break;
        case 6:
            sx = y, sy = h - 1 - x;
            break;
        case 7:
            sx = w - 1 - y, sy = h - 1 - x;
            break;
        case 8:
            sx = w - 1 - y, sy = x;
            break;
        }
        return held_.data() + std::size_t(sy) * rowBytes + std::size_t(sx) * pixel;
    };
    for (int y = 0; y < out_.height;) {
        // The last band may be short: 10 rows with a capacity of 4 go on as 4, 4 and 2.
        const int count = std::min(band_.capacity(), out_.height - y);
        for (int i = 0; i < count; ++i) {
            std::uint8_t* out = band_.row(i);
            for (int x = 0; x < out_.width; ++x, out += pixel)
                std::memcpy(out, at(x, y + i), pixel);
        }
        next_.putRows(y, count, band_.rows());
        y += count;
    }
}

void UprightRows::finish() {
    // The first upright row may need the last stored one, so nothing held can go on before this
    // point, and it must all go before the next sink finishes.
    if (orientation_ > 2) {
        handOnHeld();
        held_ = {};
    }
    next_.finish();
}
