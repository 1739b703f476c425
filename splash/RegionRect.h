// One rectangle of a window region, laid out as the region data stores it:
// left, top, right, bottom, with right and bottom just outside the
// rectangle (so a one-pixel rectangle at (x, y) is (x, y, x + 1, y + 1)).
#pragma once

#include <cstdint>

struct RegionRect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool isEmpty() const { return left >= right || top >= bottom; }
    friend bool operator==(const RegionRect&, const RegionRect&) = default;
};
