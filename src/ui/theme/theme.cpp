/*
 * Builds the colour records of the two themes and derives accent variants from a chosen accent's
 * base colour. ice_colors and snow_colors fill every field by hand. colors_for picks one of them
 * by theme name, then, for a listed accent other than "ice", recomputes the accent fields with mix
 * and with_alpha: it blends toward white on the dark theme and toward black on the light one. mix
 * and with_alpha work on unmultiplied channels, so colour and alpha are handled independently.
 */
#include "ui/theme/theme.hpp"

#include <algorithm>
#include <cmath>

namespace fenwa::ui::theme {

namespace {

// A colour from its hex value with the alpha byte replaced.
Color32 rgba(std::uint32_t rgb, std::uint8_t alpha) {
    return with_alpha(Color32::from_hex(rgb), alpha);
}

} // namespace

ThemeColors ice_colors() {
    ThemeColors c;
    c.bg = Color32::from_hex(0x08090C);
    c.panel = Color32::from_hex(0x0C0E13);
    c.surface = Color32::from_hex(0x12151C);
    c.surface_alt = Color32::from_hex(0x191D26);
    c.surface_hover = Color32::from_hex(0x1E232E);
    c.surface_active = Color32::from_hex(0x262D3A);
    c.border = Color32::from_hex(0x1C2230);
    c.border_strong = Color32::from_hex(0x2A3242);
    c.accent = Color32::from_hex(0x6FD3EF);
    c.accent_soft = rgba(0x6FD3EF, 30);
    c.accent_deep = Color32::from_hex(0x246882);
    c.accent_text = Color32::from_hex(0xA8E7F8);
    c.text = Color32::from_hex(0xECF1F6);
    c.text_muted = Color32::from_hex(0x97A6B5);
    c.text_faint = Color32::from_hex(0x63707E);
    c.neutral = Color32::from_hex(0xC6CED6);
    c.warning = Color32::from_hex(0xC9A961);
    c.danger = Color32::from_hex(0xE2606A);
    c.success = Color32::from_hex(0x5EC794);
    c.selection = rgba(0x6FD3EF, 26);
    c.scrim = rgba(0x040609, 190);
    c.accent_hover = Color32::from_hex(0xA8E7F8);
    c.on_accent_deep = Color32::from_hex(0xA8E7F8);
    c.artwork_edge = rgba(0xFFFFFF, 16);
    c.halo_strength = 26.0f;
    c.backdrop_image_alpha = 70;
    c.backdrop_veil_alpha = 216;
    c.bar_live_alpha = 22;
    c.warning_edge_alpha = 90;
    c.surface_shadow_alpha = 26;
    c.toast_shadow_alpha = 22;
    c.cover_halo_alpha = 22;
    c.card_shadow_alpha = 20;
    c.cover_hover_alpha = 110;
    c.window_shadow_alpha = 120;
    c.light = false;
    return c;
}

ThemeColors snow_colors() {
    ThemeColors c;
    c.bg = Color32::from_hex(0xF4F6F9);
    c.panel = Color32::from_hex(0xFCFDFE);
    c.surface = Color32::from_hex(0xFFFFFF);
    c.surface_alt = Color32::from_hex(0xE9EDF2);
    c.surface_hover = Color32::from_hex(0xEEF2F6);
    c.surface_active = Color32::from_hex(0xE0E6ED);
    c.border = Color32::from_hex(0xC4CED9);
    c.border_strong = Color32::from_hex(0x84909E);
    c.accent = Color32::from_hex(0x3C7281);
    c.accent_soft = rgba(0x3C7281, 38);
    c.accent_deep = Color32::from_hex(0x2B525D);
    c.accent_text = Color32::from_hex(0x32606C);
    c.text = Color32::from_hex(0x181D26);
    c.text_muted = Color32::from_hex(0x4E5866);
    c.text_faint = Color32::from_hex(0x687280);
    c.neutral = Color32::from_hex(0x7A828C);
    c.warning = Color32::from_hex(0x80480C);
    c.danger = Color32::from_hex(0xB22A38);
    c.success = Color32::from_hex(0x187A4E);
    c.selection = rgba(0x3C7281, 40);
    c.scrim = rgba(0x181E28, 160);
    c.accent_hover = Color32::from_hex(0x2F5965);
    c.on_accent_deep = Color32::from_hex(0xFAFCFE);
    c.artwork_edge = rgba(0x000000, 34);
    c.halo_strength = 18.0f;
    c.backdrop_image_alpha = 96;
    c.backdrop_veil_alpha = 232;
    c.bar_live_alpha = 40;
    c.warning_edge_alpha = 150;
    c.surface_shadow_alpha = 14;
    c.toast_shadow_alpha = 12;
    c.cover_halo_alpha = 11;
    c.card_shadow_alpha = 10;
    c.cover_hover_alpha = 64;
    c.window_shadow_alpha = 64;
    c.light = true;
    return c;
}

ThemeColors colors_for(std::string_view theme, std::string_view accent) {
    // Any theme name other than exactly "snow" yields the dark record.
    ThemeColors c = theme == "snow" ? snow_colors() : ice_colors();
    // "ice" keeps each theme's hand-set shades, and so does a name outside the table.
    if (accent == "ice")
        return c;
    auto found = std::find_if(ACCENTS.begin(), ACCENTS.end(),
                              [&](const Accent& a) { return a.name == accent; });
    // An accent name missing from ACCENTS leaves the theme's own accent fields untouched.
    if (found == ACCENTS.end())
        return c;
    const Color32 a = found->base;
    const Color32 white = WHITE;
    const Color32 black = BLACK;
    // On the dark theme the base colour itself is the accent, and the text and hover shades are
    // blends toward white; a channel of 100 mixed 0.28 toward 255 gives 100 + 155 × 0.28 = 143.4,
    // rounded to 143.
    if (!c.light) {
        c.accent = a;
        c.accent_soft = with_alpha(a, 30);
        c.accent_deep = mix(a, Color32::from_hex(0x0A121C), 0.66f);
        c.accent_text = mix(a, white, 0.28f);
        c.selection = with_alpha(a, 26);
        c.accent_hover = mix(a, white, 0.36f);
        c.on_accent_deep = mix(a, white, 0.28f);
    } else {
        // On the light theme the base is first darkened 46 % toward black (a channel of 200
        // becomes round(200 × 0.54) = 108), and every accent field is derived from that shade.
        const Color32 shade = mix(a, black, 0.46f);
        c.accent = shade;
        c.accent_soft = with_alpha(shade, 38);
        c.accent_deep = mix(shade, black, 0.28f);
        c.accent_text = mix(shade, black, 0.16f);
        c.selection = with_alpha(shade, 40);
        c.accent_hover = mix(shade, black, 0.22f);
        // The same fixed value that snow_colors uses, whatever the accent.
        c.on_accent_deep = Color32::from_hex(0xFAFCFE);
    }
    return c;
}

// Linear blend of each of the four unmultiplied channels, alpha included, rounded to the nearest
// integer and kept in byte range; t = 0 yields a's channels and t = 1 yields b's.
Color32 mix(Color32 a, Color32 b, float t) {
    // NaN counts as the start, so no NaN reaches the rounding below.
    t = std::isnan(t) ? 0.0f : std::clamp(t, 0.0f, 1.0f);
    auto ua = a.to_unmultiplied();
    auto ub = b.to_unmultiplied();
    std::array<std::uint8_t, 4> out{};
    for (int i = 0; i < 4; ++i) {
        float va = static_cast<float>(ua[i]);
        float vb = static_cast<float>(ub[i]);
        // Example: va = 10, vb = 20 and t = 0.25 give round(12.5) = 13, because std::round rounds
        // halves away from zero.
        float v = std::round(va + (vb - va) * t);
        // With t in 0..1 the value already lies between va and vb; the clamp keeps the byte cast
        // in range regardless.
        out[i] = static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
    }
    return Color32::from_rgba_unmultiplied(out[0], out[1], out[2], out[3]);
}

// Works on unmultiplied channels, so the colour bytes are carried over unchanged and only the
// alpha byte is replaced.
Color32 with_alpha(Color32 c, std::uint8_t alpha) {
    auto u = c.to_unmultiplied();
    return Color32::from_rgba_unmultiplied(u[0], u[1], u[2], alpha);
}

} // namespace fenwa::ui::theme
