/*
 * Renders both base themes side by side into an offscreen picture, saves it as a PNG and reads
 * pixels back to compare them with the records. Each half shows every colour field as a labelled
 * swatch, plus text samples in the three font weights. The SWATCHES table drives both the drawing
 * and the checks. Its index order, passed through swatch_rect, fixes where each swatch lands, so
 * the indices the test samples depend on that order.
 */
#include "ui/theme/apply.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/screenshot.hpp"

#include "support/gl_drivers.hpp"
#include "support/screenshots.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace fenwa::ui::theme {
namespace {

using toolkit::Align2;
using toolkit::FontId;
using toolkit::Picture;
using toolkit::Rect;
using toolkit::Scene;
using toolkit::Ui;
using toolkit::Vec2;

// Pairs a label with a pointer to a colour member, so one loop can read the same field from either
// record.
struct Swatch {
    const char* name;
    Color32 ThemeColors::*member;
};

// Order matters: the test picks swatches by index, e.g. 8 is accent and 9 is accent_soft.
const Swatch SWATCHES[] = {
    {"bg", &ThemeColors::bg},
    {"panel", &ThemeColors::panel},
    {"surface", &ThemeColors::surface},
    {"surface_alt", &ThemeColors::surface_alt},
    {"surface_hover", &ThemeColors::surface_hover},
    {"surface_active", &ThemeColors::surface_active},
    {"border", &ThemeColors::border},
    {"border_strong", &ThemeColors::border_strong},
    {"accent", &ThemeColors::accent},
    {"accent_soft", &ThemeColors::accent_soft},
    {"accent_deep", &ThemeColors::accent_deep},
    {"accent_text", &ThemeColors::accent_text},
    {"text", &ThemeColors::text},
    {"text_muted", &ThemeColors::text_muted},
    {"text_faint", &ThemeColors::text_faint},
    {"neutral", &ThemeColors::neutral},
    {"warning", &ThemeColors::warning},
    {"danger", &ThemeColors::danger},
    {"success", &ThemeColors::success},
    {"selection", &ThemeColors::selection},
    {"scrim", &ThemeColors::scrim},
    {"accent_hover", &ThemeColors::accent_hover},
    {"on_accent_deep", &ThemeColors::on_accent_deep},
    {"artwork_edge", &ThemeColors::artwork_edge},
};

// Each half is 560 wide, so the scene is 1120 by 600; six 80-wide swatches with 8 gaps span 24 + 6
// × 88 = 552 of a half.
constexpr float HALF = 560.0f;
constexpr float SWATCH_W = 80.0f;
constexpr float SWATCH_H = 40.0f;
constexpr int PER_ROW = 6;

// The swatch rectangle of index i in a half that starts at x0.
Rect swatch_rect(float x0, int i) {
    // Columns step by swatch width plus an 8 gap, rows by height plus 30 for the label below; e.g.
    // index 7 in the left half is column 1, row 1, at (112, 134).
    float x = x0 + 24.0f + static_cast<float>(i % PER_ROW) * (SWATCH_W + 8.0f);
    float y = 64.0f + static_cast<float>(i / PER_ROW) * (SWATCH_H + 30.0f);
    return Rect::from_min_size({x, y}, {SWATCH_W, SWATCH_H});
}

void draw_half(Ui& ui, float x0, const char* title, const ThemeColors& c) {
    auto& p = ui.painter();
    // The half's own background goes first so translucent swatches blend over this theme's bg and
    // not the other half's.
    p.rect_filled(Rect::from_min_size({x0, 0}, {HALF, 600}), 0.0f, c.bg);
    p.text({x0 + 24, 20}, Align2::left_top(), title, FontId::semibold(20), c.text);
    for (int i = 0; i < static_cast<int>(std::size(SWATCHES)); ++i) {
        Rect r = swatch_rect(x0, i);
        // Swatches use the record's colour as it is; the inside stroke keeps the 1-pixel border
        // within the rect, leaving the centre pixel untouched.
        p.rect_filled(r, 6.0f, c.*SWATCHES[i].member);
        p.rect_stroke(r, 6.0f, {1.0f, c.border}, toolkit::StrokeKind::Inside);
        p.text({r.center().x, r.max.y + 4}, Align2::center_top(), SWATCHES[i].name,
               FontId::regular(11), c.text_muted);
    }
    float y = 360.0f;
    // The sample mixes accented Latin, Greek and Cyrillic letters and an ellipsis to show glyph
    // coverage in each weight.
    const char* sample = "Local music, no account and no telemetry. Ünïcödé Ελληνικά Кириллица …";
    p.text({x0 + 24, y}, Align2::left_top(), "Regular 14", FontId::regular(14), c.text_faint);
    p.text({x0 + 124, y}, Align2::left_top(), sample, FontId::regular(14), c.text);
    p.text({x0 + 24, y + 32}, Align2::left_top(), "Medium 13.5", FontId::medium(13.5f),
           c.text_faint);
    p.text({x0 + 124, y + 32}, Align2::left_top(), sample, FontId::medium(13.5f), c.text);
    p.text({x0 + 24, y + 64}, Align2::left_top(), "Semibold 20", FontId::semibold(20),
           c.text_faint);
    p.text({x0 + 24, y + 96}, Align2::left_top(), "Songs, albums and artists", FontId::semibold(20),
           c.text);
    p.text({x0 + 24, y + 136}, Align2::left_top(), "Accent text on the deepest background",
           FontId::medium(14), c.accent_text);
}

// Compares in unmultiplied RGB, matching how the picture's pixels are read back, and drops alpha.
std::array<int, 3> rgb_of(Color32 c) {
    auto u = c.to_unmultiplied();
    return {u[0], u[1], u[2]};
}

std::array<int, 3> rgb_at(const Picture& pic, Vec2 p) {
    // Coordinates are truncated to whole pixels before the lookup.
    auto px = pic.pixel(static_cast<int>(p.x), static_cast<int>(p.y));
    return {px[0], px[1], px[2]};
}

TEST(SwatchScene, BothThemesSwatchesAndTheThreeWeights) {
    test::keep_gl_drivers_loaded();
    // Rendering uses SDL's offscreen video driver, set only for the lifetime of this scoped
    // variable.
    test::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    const ThemeColors ice = ice_colors();
    const ThemeColors snow = snow_colors();
    Scene scene;
    scene.name = "theme-swatches";
    scene.width = static_cast<int>(HALF * 2);
    scene.height = 600;
    // Only the dark record is installed into the context; the light half takes its colours
    // directly from the snow record passed to draw_half.
    scene.setup = [&](toolkit::Context& ctx) { apply(ctx, ice); };
    scene.draw = [&](Ui& ui) {
        draw_half(ui, 0.0f, "Ice", ice);
        draw_half(ui, HALF, "Snow", snow);
    };
    auto pic = toolkit::render_scene(scene);
    ASSERT_TRUE(pic.has_value()) << pic.error();
    const auto path = test::screenshot_dir() / "theme-swatches.png";
    ASSERT_TRUE(toolkit::write_png(*pic, path).has_value());
    ASSERT_EQ(pic->width, scene.width);
    ASSERT_EQ(pic->height, scene.height);
    // A file over 1000 bytes shows that real image data was written, not just a header.
    EXPECT_GT(std::filesystem::file_size(path), 1000u);

    // Opaque swatches show their exact colour; the backgrounds theirs.
    for (int i : {0, 2, 8, 10, 12, 17}) {
        Vec2 ice_mid = swatch_rect(0.0f, i).center();
        Vec2 snow_mid = swatch_rect(HALF, i).center();
        EXPECT_EQ(rgb_at(*pic, ice_mid), rgb_of(ice.*SWATCHES[i].member)) << SWATCHES[i].name;
        EXPECT_EQ(rgb_at(*pic, snow_mid), rgb_of(snow.*SWATCHES[i].member)) << SWATCHES[i].name;
    }
    // Near the bottom-left of each half, below all swatches and text, only the background shows.
    EXPECT_EQ(rgb_at(*pic, {5, 590}), rgb_of(ice.bg));
    EXPECT_EQ(rgb_at(*pic, {HALF + 5, 590}), rgb_of(snow.bg));
    // A translucent swatch blends over the background: accent_soft over ice bg.
    auto soft = rgb_at(*pic, swatch_rect(0.0f, 9).center());
    auto expect = rgb_of(ice.bg);
    auto acc = rgb_of(ice.accent);
    for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(soft[k], expect[k] + (acc[k] - expect[k]) * 30 / 255, 2);
}

} // namespace
} // namespace fenwa::ui::theme
