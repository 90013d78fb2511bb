/*
 * Pins the two base colour records to hand-written hex tables and checks how colors_for derives
 * accent shades for each theme and falls back on unknown names. It also tests the colour helpers
 * mix, with_alpha, to_unmultiplied and faded at their rounding and clamping edges. The local hex
 * and parse helpers convert between table text and Color32, so a failing comparison prints
 * readable values.
 */
#include "ui/theme/theme.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <vector>

namespace fenwa::ui::theme {
namespace {

// "#RRGGBB" for an opaque colour, "#RRGGBB/AA" (alpha in decimal) otherwise; unmultiplied.
std::string hex(Color32 c) {
    // Unmultiplied bytes are printed so the text matches the table rather than the premultiplied
    // storage.
    auto u = c.to_unmultiplied();
    char buf[32];
    if (u[3] == 255)
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", u[0], u[1], u[2]);
    else
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X/%d", u[0], u[1], u[2], u[3]);
    return buf;
}

// The colour a table writes as "#RRGGBB" or "#RRGGBB/alpha", premultiplied as the record holds it.
Color32 parse(const char* text) {
    unsigned rgb = 0;
    int alpha = 255;
    // When no "/alpha" part follows, sscanf stops after the hex digits and alpha keeps its default
    // of 255; e.g. "#6FD3EF/30" gives rgb 0x6FD3EF and alpha 30.
    std::sscanf(text, "#%6x/%d", &rgb, &alpha);
    // with_alpha premultiplies, so the result compares equal to a record field stored
    // premultiplied.
    return with_alpha(Color32::from_hex(rgb), static_cast<std::uint8_t>(alpha));
}

// One table row: a field name, its member pointer and the expected text in the dark and in the
// light record.
struct Field {
    const char* name;
    Color32 ThemeColors::*member;
    const char* ice;
    const char* snow;
};

const Field BASE_FIELDS[] = {
    {"bg", &ThemeColors::bg, "#08090C", "#F4F6F9"},
    {"panel", &ThemeColors::panel, "#0C0E13", "#FCFDFE"},
    {"surface", &ThemeColors::surface, "#12151C", "#FFFFFF"},
    {"surface_alt", &ThemeColors::surface_alt, "#191D26", "#E9EDF2"},
    {"surface_hover", &ThemeColors::surface_hover, "#1E232E", "#EEF2F6"},
    {"surface_active", &ThemeColors::surface_active, "#262D3A", "#E0E6ED"},
    {"border", &ThemeColors::border, "#1C2230", "#C4CED9"},
    {"border_strong", &ThemeColors::border_strong, "#2A3242", "#84909E"},
    {"accent", &ThemeColors::accent, "#6FD3EF", "#3C7281"},
    {"accent_soft", &ThemeColors::accent_soft, "#6FD3EF/30", "#3C7281/38"},
    {"accent_deep", &ThemeColors::accent_deep, "#246882", "#2B525D"},
    {"accent_text", &ThemeColors::accent_text, "#A8E7F8", "#32606C"},
    {"text", &ThemeColors::text, "#ECF1F6", "#181D26"},
    {"text_muted", &ThemeColors::text_muted, "#97A6B5", "#4E5866"},
    {"text_faint", &ThemeColors::text_faint, "#63707E", "#687280"},
    {"neutral", &ThemeColors::neutral, "#C6CED6", "#7A828C"},
    {"warning", &ThemeColors::warning, "#C9A961", "#80480C"},
    {"danger", &ThemeColors::danger, "#E2606A", "#B22A38"},
    {"success", &ThemeColors::success, "#5EC794", "#187A4E"},
    {"selection", &ThemeColors::selection, "#6FD3EF/26", "#3C7281/40"},
    {"scrim", &ThemeColors::scrim, "#040609/190", "#181E28/160"},
    {"accent_hover", &ThemeColors::accent_hover, "#A8E7F8", "#2F5965"},
    {"on_accent_deep", &ThemeColors::on_accent_deep, "#A8E7F8", "#FAFCFE"},
    {"artwork_edge", &ThemeColors::artwork_edge, "#FFFFFF/16", "#000000/34"},
};

TEST(Theme, BaseRecordsHoldTheTableValues) {
    const ThemeColors ice = ice_colors();
    const ThemeColors snow = snow_colors();
    for (const Field& f : BASE_FIELDS) {
        EXPECT_EQ(ice.*f.member, parse(f.ice)) << f.name << " " << hex(ice.*f.member);
        EXPECT_EQ(snow.*f.member, parse(f.snow)) << f.name << " " << hex(snow.*f.member);
    }
    // Gathers the non-colour fields, with halo_strength truncated to int and light as 0 or 1, so
    // each record compares in one vector.
    auto bytes = [](const ThemeColors& c) {
        return std::vector<int>{
            int(c.halo_strength), c.backdrop_image_alpha, c.backdrop_veil_alpha, c.bar_live_alpha,
            c.warning_edge_alpha, c.surface_shadow_alpha, c.toast_shadow_alpha,  c.cover_halo_alpha,
            c.card_shadow_alpha,  c.cover_hover_alpha,    c.window_shadow_alpha, int(c.light)};
    };
    EXPECT_EQ(bytes(ice), (std::vector<int>{26, 70, 216, 22, 90, 26, 22, 22, 20, 110, 120, 0}));
    EXPECT_EQ(bytes(snow), (std::vector<int>{18, 96, 232, 40, 150, 14, 12, 11, 10, 64, 64, 1}));
    // Checked again as a float, since the int cast above would hide a fractional part.
    EXPECT_EQ(ice.halo_strength, 26.0f);
    EXPECT_EQ(snow.halo_strength, 18.0f);
}

TEST(Theme, AccentsDeriveTheTableShades) {
    struct Row {
        const char* accent;
        const char* base;
        const char* dark_deep;
        const char* dark_text;
        const char* dark_hover;
        const char* light_accent;
        const char* light_deep;
        const char* light_text;
        const char* light_hover;
    };
    // Each row holds the accent's base colour, its dark-theme shades and its light-theme shades;
    // the light accent itself is a darkened form of the base.
    const Row rows[] = {
        {"gold", "#E0BA6E", "#534B38", "#E9CD97", "#EBD3A2", "#79643B", "#57482A", "#665432",
         "#5E4E2E"},
        {"rose", "#EB7694", "#573445", "#F19CB2", "#F2A7BB", "#7F4050", "#5B2E3A", "#6B3643",
         "#63323E"},
        {"mint", "#60D6A8", "#27554C", "#8DE1C0", "#99E5C7", "#34745B", "#255442", "#2C614C",
         "#295A47"},
        {"violet", "#A78BF0", "#3F3B64", "#C0ABF4", "#C7B5F5", "#5A4B82", "#41365E", "#4C3F6D",
         "#463B65"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.accent);
        ThemeColors dark = colors_for("ice", r.accent);
        EXPECT_EQ(hex(dark.accent), r.base);
        // The dark theme uses alpha 30 for accent_soft and 26 for selection; the light theme uses
        // 38 and 40.
        EXPECT_EQ(dark.accent_soft, with_alpha(dark.accent, 30));
        EXPECT_EQ(hex(dark.accent_deep), r.dark_deep);
        EXPECT_EQ(hex(dark.accent_text), r.dark_text);
        // In the dark theme on_accent_deep equals accent_text; in the light theme it stays the
        // fixed near-white checked below.
        EXPECT_EQ(hex(dark.on_accent_deep), r.dark_text);
        EXPECT_EQ(hex(dark.accent_hover), r.dark_hover);
        EXPECT_EQ(dark.selection, with_alpha(dark.accent, 26));

        ThemeColors light = colors_for("snow", r.accent);
        EXPECT_EQ(hex(light.accent), r.light_accent);
        EXPECT_EQ(light.accent_soft, with_alpha(light.accent, 38));
        EXPECT_EQ(hex(light.accent_deep), r.light_deep);
        EXPECT_EQ(hex(light.accent_text), r.light_text);
        EXPECT_EQ(hex(light.accent_hover), r.light_hover);
        EXPECT_EQ(light.selection, with_alpha(light.accent, 40));
        EXPECT_EQ(hex(light.on_accent_deep), "#FAFCFE");

        // Everything outside the accent shades stays the base record's.
        ThemeColors dark_rest = dark, light_rest = light;
        for (ThemeColors* c : {&dark_rest, &light_rest}) {
            // The light flag picks the base to compare against, so one loop covers both themes.
            ThemeColors base = c->light ? snow_colors() : ice_colors();
            c->accent = base.accent;
            c->accent_soft = base.accent_soft;
            c->accent_deep = base.accent_deep;
            c->accent_text = base.accent_text;
            c->selection = base.selection;
            c->accent_hover = base.accent_hover;
            c->on_accent_deep = base.on_accent_deep;
            EXPECT_EQ(*c, base);
        }
    }
}

// Only exact lower-case names are recognised. An unknown or differently cased accent keeps the
// base record, and an unknown theme name, the empty one included, falls back to the dark record.
TEST(Theme, IceAccentAndUnknownNamesKeepTheBaseRecords) {
    EXPECT_EQ(colors_for("snow", "ice"), snow_colors());
    EXPECT_EQ(colors_for("ice", "ice"), ice_colors());
    EXPECT_EQ(colors_for("ice", "teal"), ice_colors());
    EXPECT_EQ(colors_for("snow", "Gold"), snow_colors());
    EXPECT_EQ(colors_for("Snow", "ice"), ice_colors());
    EXPECT_EQ(colors_for("", ""), ice_colors());
    // A recognised accent does change the record, so the equalities above are not trivially true.
    EXPECT_EQ(hex(colors_for("snow", "gold").accent), "#79643B");
}

TEST(Theme, LightIceShadesAreTheDerivationOfTheIceAccent) {
    // The hand-set light "ice" values are what the light derivation gives for #6FD3EF.
    const Color32 shade = mix(Color32::from_hex(0x6FD3EF), BLACK, 0.46f);
    const ThemeColors snow = snow_colors();
    EXPECT_EQ(shade, snow.accent);
    EXPECT_EQ(mix(shade, BLACK, 0.28f), snow.accent_deep);
    EXPECT_EQ(mix(shade, BLACK, 0.16f), snow.accent_text);
    EXPECT_EQ(mix(shade, BLACK, 0.22f), snow.accent_hover);
    EXPECT_EQ(with_alpha(shade, 38), snow.accent_soft);
    EXPECT_EQ(with_alpha(shade, 40), snow.selection);
}

TEST(Theme, MixClampsAndRounds) {
    const Color32 a = Color32::from_hex(0x102030);
    const Color32 b = Color32::from_hex(0xF0E0D0);
    EXPECT_EQ(mix(a, b, 0.0f), a);
    EXPECT_EQ(mix(a, b, 1.0f), b);
    // Factors outside 0 to 1 clamp to the nearer end, and NaN is treated like 0.
    EXPECT_EQ(mix(a, b, -3.0f), a);
    EXPECT_EQ(mix(a, b, 7.0f), b);
    EXPECT_EQ(mix(a, b, std::numeric_limits<float>::quiet_NaN()), a);
    // 0 + 255 * 0.5 = 127.5 rounds away from zero.
    EXPECT_EQ(hex(mix(BLACK, WHITE, 0.5f)), "#808080");
    // Transparent is black at alpha 0: halfway to white is mid grey at alpha 128.
    Color32 half = mix(TRANSPARENT, WHITE, 0.5f);
    EXPECT_EQ(half.to_unmultiplied(), (std::array<std::uint8_t, 4>{128, 128, 128, 128}));
    // Stored premultiplied, grey 128 at alpha 128 becomes 128 × 128 / 255 ≈ 64 per channel, which
    // shows the mix runs on unmultiplied values.
    EXPECT_EQ(half, Color32::from_rgba_premultiplied(64, 64, 64, 128));
    // Alphas that blend to 0 give transparent black.
    Color32 faint = Color32::from_rgba_unmultiplied(200, 100, 50, 1);
    EXPECT_EQ(mix(faint, TRANSPARENT, 0.9f), TRANSPARENT);
}

TEST(Theme, WithAlphaGoesThroughTheUnmultipliedColour) {
    const Color32 translucent = with_alpha(Color32::from_hex(0x6FD3EF), 30);
    // Premultiplying at alpha 30: 111 × 30 / 255 ≈ 13, 211 × 30 / 255 ≈ 25 and 239 × 30 / 255 ≈
    // 28.
    EXPECT_EQ(translucent, Color32::from_rgba_premultiplied(13, 25, 28, 30));
    // Back at full alpha, 13, 25 and 28 unmultiply to 111, 213 and 238, so the 8-bit round trip
    // shifts the colour.
    EXPECT_EQ(with_alpha(translucent, 255), Color32::from_hex(0x6FD5EE));
    // Alpha 0 drops the colour channels as well, leaving transparent black.
    EXPECT_EQ(with_alpha(translucent, 0), TRANSPARENT);
    EXPECT_EQ(with_alpha(Color32::from_hex(0x6FD3EF), 255), Color32::from_hex(0x6FD3EF));
}

TEST(Theme, UnmultiplyingAndFading) {
    struct Case {
        Color32 in;
        std::array<std::uint8_t, 4> out;
    };
    const Case cases[] = {
        {TRANSPARENT, {0, 0, 0, 0}},
        {Color32::from_rgba_premultiplied(10, 20, 30, 255), {10, 20, 30, 255}},
        {Color32::from_rgba_premultiplied(1, 0, 2, 2), {128, 0, 255, 2}},
        // A premultiplied channel above its alpha is capped.
        {Color32::from_rgba_premultiplied(200, 0, 0, 100), {255, 0, 0, 100}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.in.to_unmultiplied(), c.out);
    const Color32 c = Color32::from_rgba_premultiplied(100, 51, 3, 200);
    // faded scales every premultiplied channel with rounding: 51 × 0.5 = 25.5 gives 26 and 3 × 0.5
    // = 1.5 gives 2.
    EXPECT_EQ(c.faded(0.5f), Color32::from_rgba_premultiplied(50, 26, 2, 100));
    // Factors above 1 clamp to 1, and factors below 0 clamp to 0.
    EXPECT_EQ(c.faded(2.0f), c);
    EXPECT_EQ(c.faded(-1.0f), TRANSPARENT);
}

} // namespace
} // namespace fenwa::ui::theme
