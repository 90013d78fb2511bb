/*
 * Converts premultiplied colours back to straight alpha and fades them by an opacity, both
 * rounding to nearest in float and clamping to the byte range.
 */
#include "ui/toolkit/color.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::ui::toolkit {

std::array<std::uint8_t, 4> Color32::to_unmultiplied() const {
    // Both ends need no division: at 255 the channels are already straight, and at 0 the scale
    // would be infinite.
    if (a_ == 0 || a_ == 255)
        return {r_, g_, b_, a_};
    // For a = 128 and c = 64: 64 * (255 / 128) + 0.5 = 128.0, floored to 128.
    const float scale = 255.0f / static_cast<float>(a_);
    auto un = [scale](std::uint8_t c) {
        float v = std::floor(static_cast<float>(c) * scale + 0.5f);
        return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    };
    return {un(r_), un(g_), un(b_), a_};
}

Color32 Color32::faded(float opacity) const {
    // NaN fades to nothing rather than reaching the float-to-integer conversion.
    float o = std::isnan(opacity) ? 0.0f : std::clamp(opacity, 0.0f, 1.0f);
    auto f = [o](std::uint8_t c) {
        float v = static_cast<float>(c) * o + 0.5f;
        return static_cast<std::uint8_t>(std::min(v, 255.0f));
    };
    return Color32(f(r_), f(g_), f(b_), f(a_));
}

} // namespace fenwa::ui::toolkit
