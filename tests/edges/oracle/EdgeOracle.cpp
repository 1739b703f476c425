/*
 * Marks a pixel as an edge when a colour channel differs by more than depth from one of its four
 * neighbours or from the last edge's colour, keeping its source colour and painting the others
 * white.
 */
#include "EdgeOracle.h"

#include "ColorValue.h"
#include "Picture.h"

#include <cstdlib>

namespace edges::oracle {

void findEdgesByTheRules(const Picture& source, Picture& result, int depth) {
    result.setHeight(source.height());
    result.setWidth(source.width());

    auto differ = [depth](int a, int b) { return std::abs(a - b) > depth; };

    // LastEdgeColor, white at the start of every pass.
    int lastRed = 255, lastGreen = 255, lastBlue = 255;

    // Columns go left to right, each top to bottom; the last edge colour carries over between
    // columns, so another order could change the result.
    int x = 0;
    do {
        const int height = source.height();
        for (int y = 0; y < height; ++y) {
            // On the borders these reads fall one pixel outside the picture, leaving the value to
            // Picture::pixel.
            const ColorValue p0 = source.pixel(x, y);
            const ColorValue p1 = source.pixel(x + 1, y);
            const ColorValue p2 = source.pixel(x, y + 1);
            const ColorValue p3 = source.pixel(x - 1, y);
            const ColorValue p4 = source.pixel(x, y - 1);

            const int r0 = redOf(p0), g0 = greenOf(p0), b0 = blueOf(p0);
            auto differsFrom = [&](ColorValue pn) {
                return differ(r0, redOf(pn)) || differ(g0, greenOf(pn)) || differ(b0, blueOf(pn));
            };
            // At depth 49 with lastRed 255, red 206 passes (49) but 205 is an edge (50).
            const bool flag1 = differsFrom(p1) || differ(r0, lastRed);
            const bool flag2 = differsFrom(p2) || differ(g0, lastGreen);
            const bool flag3 = differsFrom(p3) || differ(b0, lastBlue);
            const bool flag4 = differsFrom(p4);

            if (flag1 || flag2 || flag3 || flag4) {
                result.setPixel(x, y, source.pixel(x, y));
                lastRed = r0;
                lastGreen = g0;
                lastBlue = b0;
            } else {
                result.setPixel(x, y, White);
            }
        }
        x += 1;
    } while (x <= source.width() - 1);
}

} // namespace edges::oracle
