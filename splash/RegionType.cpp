// The mask object's region states: none, the component's own, a window's
// shape.
#include "RegionType.h"

void TRegionType::SetRegion(std::unique_ptr<WindowRegion> region) {
    region_ = std::move(region);
    windowShape_ = false;
}
