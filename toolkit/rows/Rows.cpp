/*
 * Supplies what stages that pass picture rows along need: resolution conversion, storage for a
 * band of rows, gathering of spans into whole rows, and a sink that turns palette indices into
 * 24-bit colour. In that sink start() must come first, because it chooses whether rows pass
 * through untouched, are coloured in bands or are coloured in spans, and putRows() and putSpan()
 * follow that choice. Coloured pixels sit in one reused buffer, so the next sink must be done with
 * them when its call returns.
 */
#include "Rows.h"

#include "Memory.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

double metresPer(PictureMetadata::Unit unit) {
    switch (unit) {
    case PictureMetadata::Unit::Inch:
        return 0.0254;
    case PictureMetadata::Unit::Centimetre:
        return 0.01;
    case PictureMetadata::Unit::Metre:
        return 1;
    case PictureMetadata::Unit::None:
        break;
    }
    return 0;
}

} // namespace

// Gives 0 where the unit is None or the value is not positive. 300 per inch is 300 / 0.0254 =
// 11811.02, so 11811; the cap keeps the conversion to 32 bits in range.
std::uint32_t PictureMetadata::pixelsPerMetre(double perUnit) const {
    const double metres = metresPer(unit);
    if (metres <= 0 || perUnit <= 0) return 0;
    const double perMetre = std::round(perUnit / metres);
    return perMetre >= 4294967295.0 ? 0xFFFFFFFFu : std::uint32_t(perMetre);
}

// Returns true with x and y per inch, false with them per centimetre. The unit must not be None,
// whose 0 metres would be the divisor.
bool PictureMetadata::perInchOrCentimetre(double& x, double& y) const {
    const double metres = metresPer(unit);
    x = xResolution * 0.0254 / metres;
    y = yResolution * 0.0254 / metres;
    if (unit == Unit::Inch) return true;
    // A metric file's rounding: 11811 per metre is 299.9994 per inch.
    if (std::abs(x - std::round(x)) < 0.01 && std::abs(y - std::round(y)) < 0.01) {
        x = std::round(x);
        y = std::round(y);
        return true;
    }
    // 1000 per metre is 25.4 per inch, not near a whole number, so it goes out as 10 per
    // centimetre.
    x = xResolution * 0.01 / metres;
    y = yResolution * 0.01 / metres;
    return false;
}

RowBand::RowBand(std::size_t rowBytes, int rows)
    : bytes_(rowBytes * std::size_t(std::max(rows, 0))), pointers_(std::size_t(std::max(rows, 0))) {
    for (std::size_t i = 0; i < pointers_.size(); ++i)
        pointers_[i] = bytes_.data() + i * rowBytes;
}

// Spans of different rows must not interleave: gathered_ holds a single row and is not cleared
// between rows, so a stretch left out would keep older pixels.
void RowSink::putSpan(const RowSpan& span) {
    if (span.x == 0 && span.endsRow()) {
        putRows(span.y, 1, &span.pixels);
        return;
    }
    const std::size_t rowBytes = std::size_t(span.width) * span.pixelBytes;
    if (gathered_.size() != rowBytes) gathered_.assign(rowBytes, 0);
    std::memcpy(gathered_.data() + std::size_t(span.x) * span.pixelBytes, span.pixels,
                std::size_t(span.count) * span.pixelBytes);
    if (!span.endsRow()) return;
    const std::uint8_t* row = gathered_.data();
    putRows(span.y, 1, &row);
}

RowFormat Rgb24Rows::formatOut(const RowFormat& format) {
    RowFormat out = format;
    if (format.layout == RowLayout::Indexed8) {
        out.layout = RowLayout::Rgb24;
        out.palette.clear();
    }
    return out;
}

bool Rgb24Rows::inSpans(const RowFormat& format) const {
    return format.width > RowSpanPixels && next_.takesSpans(formatOut(format));
}

bool Rgb24Rows::takesSpans(const RowFormat& format) const {
    return next_.takesSpans(formatOut(format));
}

std::uint64_t Rgb24Rows::memoryFor(const RowFormat& format) const {
    const RowFormat out = formatOut(format);
    std::uint64_t own = 0;
    // Must match the band start() makes; other layouts pass through and need none.
    if (format.layout == RowLayout::Indexed8)
        own = inSpans(format)
                  ? 3 * std::uint64_t(RowSpanPixels)
                  : multiplyBytes(out.rowBytes(),
                                  std::uint64_t(bandRowsFor(out.rowBytes(), format.height)));
    return addBytes(own, next_.memoryFor(out));
}

void Rgb24Rows::start(const RowFormat& format) {
    indexed_ = format.layout == RowLayout::Indexed8;
    spans_ = indexed_ && inSpans(format);
    width_ = std::max(format.width, 0);
    const RowFormat out = formatOut(format);
    if (indexed_) {
        // Every index a byte can hold has a colour: black past the table.
        palette_ = format.palette;
        palette_.resize(256);
        if (spans_)
            band_ = RowBand(3 * std::size_t(RowSpanPixels), 1);
        else if (!format.isEmpty())
            band_ = RowBand(out.rowBytes(), bandRowsFor(out.rowBytes(), format.height));
    }
    next_.start(out);
}

// Indices go unchecked: start() makes the palette 256 long.
void Rgb24Rows::colour(const std::uint8_t* indices, int count, std::uint8_t* out) const {
    for (int x = 0; x < count; ++x, out += 3) {
        const PaletteColor& c = palette_[indices[x]];
        out[0] = c.red;
        out[1] = c.green;
        out[2] = c.blue;
    }
}

void Rgb24Rows::putRows(int y, int count, const std::uint8_t* const* rows) {
    if (!indexed_) {
        next_.putRows(y, count, rows);
        return;
    }
    if (spans_) {
        for (int i = 0; i < count; ++i)
            putSpan({y + i, 0, width_, width_, 1, rows[i]});
        return;
    }
    // With room for 16 rows, 40 go on as 16, 16 and 8.
    for (int done = 0; done < count;) {
        const int n = std::min(count - done, band_.capacity());
        for (int i = 0; i < n; ++i)
            colour(rows[done + i], width_, band_.row(i));
        next_.putRows(y + done, n, band_.rows());
        done += n;
    }
}

void Rgb24Rows::putSpan(const RowSpan& span) {
    if (!indexed_) {
        next_.putSpan(span);
        return;
    }
    // A row no wider than a span is gathered and coloured whole.
    if (!spans_) {
        // This comes back through putRows() once the row is complete.
        RowSink::putSpan(span);
        return;
    }
    // putRows() may send a whole row as one span, so it is cut to what band_ holds.
    for (int done = 0; done < span.count;) {
        const int n = std::min(span.count - done, RowSpanPixels);
        colour(span.pixels + done, n, band_.row(0));
        next_.putSpan({span.y, span.x + done, n, width_, 3, band_.row(0)});
        done += n;
    }
}
