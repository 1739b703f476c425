// TRegionType: the mask object of a shaped image. It holds the component's
// current window region, and knows whether that region is still the
// component's own or has been made its window's shape.
//
// A region that became a window's shape belongs to the window: the window
// keeps its shape when the mask object lets go of the region. The mask
// object keeps its own copy only to describe the region when it is written.
#pragma once

#include "WindowRegion.h"

#include <memory>

class TShapedImage;

class TRegionType {
public:
    explicit TRegionType(TShapedImage* owner = nullptr) : owner_(owner) {}
    TRegionType(const TRegionType&) = delete;
    TRegionType& operator=(const TRegionType&) = delete;

    // The current region; null when there is none.
    const WindowRegion* Region() const { return region_.get(); }
    // True while the region is the component's own, not yet a window's shape.
    bool OwnsRegion() const { return region_ && !windowShape_; }
    bool IsWindowShape() const { return region_ && windowShape_; }

    TShapedImage* Owner() const { return owner_; }
    void SetOwner(TShapedImage* owner) { owner_ = owner; }

    // Takes region as the component's own (none for an empty optional),
    // letting go of any region held before.
    void SetRegion(std::unique_ptr<WindowRegion> region);
    // The region has been made the window's shape.
    void MarkWindowShape() { windowShape_ = region_ != nullptr; }
    // Back to no region. An own region is released; the shape of a window
    // stays with the window.
    void ClearRegion() { SetRegion(nullptr); }

private:
    std::unique_ptr<WindowRegion> region_;
    bool windowShape_ = false;
    TShapedImage* owner_;
};
