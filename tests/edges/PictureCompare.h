// Compares two pictures pixel by pixel, telling where they first differ.
#pragma once

#include "Picture.h"

#include <gtest/gtest.h>

namespace edges::testing {

// Compares the sizes first, so the pixel loop stays inside both pictures, then goes column by
// column and stops at the first difference. Of several, the one furthest left is told: (0, 9)
// before (1, 0). Coordinates print in decimal because std::hex enters the stream after them.
inline ::testing::AssertionResult samePixels(const Picture& actual, const Picture& expected) {
    if (actual.width() != expected.width() || actual.height() != expected.height()) {
        return ::testing::AssertionFailure()
               << "size " << actual.width() << "x" << actual.height() << ", expected "
               << expected.width() << "x" << expected.height();
    }
    for (int x = 0; x < actual.width(); ++x) {
        for (int y = 0; y < actual.height(); ++y) {
            if (actual.pixel(x, y) != expected.pixel(x, y)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << ") is " << std::hex << actual.pixel(x, y)
                       << ", expected " << expected.pixel(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

} // namespace edges::testing
