// Written once with Highway, compiled for every instruction set it offers
// and run on the best the processor has (as the edge pass's vector kernel).
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "ChannelOrder.cpp"
#include "ChannelOrder.h"

#include <hwy/foreach_target.h> // IWYU pragma: keep
#include <hwy/highway.h>

HWY_BEFORE_NAMESPACE();
namespace channel_order::HWY_NAMESPACE {
namespace hn = hwy::HWY_NAMESPACE;

void SwapRedAndBlue(const std::uint8_t* HWY_RESTRICT in, std::uint8_t* HWY_RESTRICT out,
                    std::size_t pixels) {
    const hn::ScalableTag<std::uint8_t> d;
    const std::size_t lanes = hn::Lanes(d);
    std::size_t x = 0;
    for (; x + lanes <= pixels; x += lanes) {
        hn::Vec<decltype(d)> first, second, third;
        hn::LoadInterleaved3(d, in + 3 * x, first, second, third);
        hn::StoreInterleaved3(third, second, first, d, out + 3 * x);
    }
    for (; x < pixels; ++x) {
        out[3 * x] = in[3 * x + 2];
        out[3 * x + 1] = in[3 * x + 1];
        out[3 * x + 2] = in[3 * x];
    }
}

} // namespace channel_order::HWY_NAMESPACE
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace channel_order {
HWY_EXPORT(SwapRedAndBlue);
} // namespace channel_order

void swapRedAndBlue(const std::uint8_t* in, std::uint8_t* out, std::size_t pixels) {
    // A few pixels are done before a call through the dispatch would be.
    if (pixels < 8) {
        for (std::size_t x = 0; x < pixels; ++x) {
            const std::uint8_t red = in[3 * x];
            out[3 * x] = in[3 * x + 2];
            out[3 * x + 1] = in[3 * x + 1];
            out[3 * x + 2] = red;
        }
        return;
    }
    HWY_DYNAMIC_DISPATCH(channel_order::SwapRedAndBlue)(in, out, pixels);
}
#endif
