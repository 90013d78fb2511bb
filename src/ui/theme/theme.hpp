#pragma once

// The colour record of the current theme and accent, and the two colour operations behind every
// fade. Free of the toolkit so that the application's snapshot can hold it.

#include "ui/toolkit/color.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace fenwa::ui::theme {

// Colours in record order, then the halo strength, the alpha bytes and the light flag.
struct ThemeColors {
    Color32 bg;
    Color32 panel;
    Color32 surface;
    Color32 surface_alt;
    Color32 surface_hover;
    Color32 surface_active;
    Color32 border;
    Color32 border_strong;
    Color32 accent;
    Color32 accent_soft;
    Color32 accent_deep;
    Color32 accent_text;
    Color32 text;
    Color32 text_muted;
    Color32 text_faint;
    Color32 neutral;
    Color32 warning;
    Color32 danger;
    Color32 success;
    Color32 selection;
    Color32 scrim;
    Color32 accent_hover;
    Color32 on_accent_deep;
    Color32 artwork_edge;
    float halo_strength = 0.0f;
    std::uint8_t backdrop_image_alpha = 0;
    std::uint8_t backdrop_veil_alpha = 0;
    std::uint8_t bar_live_alpha = 0;
    std::uint8_t warning_edge_alpha = 0;
    std::uint8_t surface_shadow_alpha = 0;
    std::uint8_t toast_shadow_alpha = 0;
    std::uint8_t cover_halo_alpha = 0;
    std::uint8_t card_shadow_alpha = 0;
    std::uint8_t cover_hover_alpha = 0;
    std::uint8_t window_shadow_alpha = 0;
    bool light = false;

    bool operator==(const ThemeColors&) const = default;
};

struct Accent {
    std::string_view name;
    Color32 base;
};

// The accents in the order the settings page offers them.
inline constexpr std::array<Accent, 5> ACCENTS = {{
    {"ice", Color32::from_hex(0x6FD3EF)},
    {"gold", Color32::from_hex(0xE0BA6E)},
    {"rose", Color32::from_hex(0xEB7694)},
    {"mint", Color32::from_hex(0x60D6A8)},
    {"violet", Color32::from_hex(0xA78BF0)},
}};

// The dark theme "ice" with its own accent.
ThemeColors ice_colors();
// The light theme "snow" with its own accent.
ThemeColors snow_colors();
// The record for a theme name and an accent name; names are compared exactly.
ThemeColors colors_for(std::string_view theme, std::string_view accent);

// The colour a fraction `t` (clamped to 0..1) of the way from `a` to `b`, blended unmultiplied.
Color32 mix(Color32 a, Color32 b, float t);
// `c` with its alpha replaced.
Color32 with_alpha(Color32 c, std::uint8_t alpha);

} // namespace fenwa::ui::theme

namespace fenwa::ui {
using theme::ThemeColors;
} // namespace fenwa::ui
