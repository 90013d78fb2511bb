#pragma once

// A colour as the interface computes it: 8-bit RGBA with premultiplied alpha. Values are made
// from the unmultiplied red, green, blue and alpha that a design names; the painter turns them
// back into straight alpha once, where it hands them to the renderer.

#include <array>
#include <cstdint>

namespace fenwa::ui::toolkit {

class Color32 {
public:
    constexpr Color32() = default;

    // An opaque colour.
    static constexpr Color32 from_rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        return Color32(r, g, b, 255);
    }
    // From unmultiplied channels: alpha 0 gives transparent black, other alphas scale the
    // colour channels by alpha / 255, rounded to nearest.
    static constexpr Color32 from_rgba_unmultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                    std::uint8_t a) {
        if (a == 0)
            return Color32();
        if (a == 255)
            return Color32(r, g, b, 255);
        return Color32(premultiply(r, a), premultiply(g, a), premultiply(b, a), a);
    }
    // Channels that are already premultiplied.
    static constexpr Color32 from_rgba_premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b,
                                                     std::uint8_t a) {
        return Color32(r, g, b, a);
    }
    // 0xRRGGBB, opaque.
    static constexpr Color32 from_hex(std::uint32_t rgb) {
        return from_rgb(static_cast<std::uint8_t>(rgb >> 16), static_cast<std::uint8_t>(rgb >> 8),
                        static_cast<std::uint8_t>(rgb));
    }
    static constexpr Color32 black_alpha(std::uint8_t a) { return Color32(0, 0, 0, a); }

    // Premultiplied channels.
    constexpr std::uint8_t r() const { return r_; }
    constexpr std::uint8_t g() const { return g_; }
    constexpr std::uint8_t b() const { return b_; }
    constexpr std::uint8_t a() const { return a_; }

    // Unmultiplied red, green, blue and alpha: alpha 0 and 255 leave the channels as they are;
    // otherwise each becomes floor(c * (255 / a) + 0.5) in single precision, capped at 255.
    std::array<std::uint8_t, 4> to_unmultiplied() const;

    // Every premultiplied channel times `opacity` (clamped to 0..1), plus 0.5, truncated and
    // capped at 255: how a view fades whatever it paints.
    Color32 faded(float opacity) const;

    constexpr bool operator==(const Color32&) const = default;

private:
    constexpr Color32(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
        : r_(r), g_(g), b_(b), a_(a) {}
    static constexpr std::uint8_t premultiply(std::uint8_t c, std::uint8_t a) {
        // floor(c * a / 255 + 0.5) in exact integer arithmetic.
        return static_cast<std::uint8_t>((2u * c * a + 255u) / 510u);
    }

    std::uint8_t r_ = 0, g_ = 0, b_ = 0, a_ = 0;
};

inline constexpr Color32 TRANSPARENT = Color32();
inline constexpr Color32 WHITE = Color32::from_rgb(255, 255, 255);
inline constexpr Color32 BLACK = Color32::from_rgb(0, 0, 0);

} // namespace fenwa::ui::toolkit

namespace fenwa::ui {
using toolkit::BLACK;
using toolkit::Color32;
using toolkit::TRANSPARENT;
using toolkit::WHITE;
} // namespace fenwa::ui
