/*
 * Renders every icon painter at 22 and 44 px, in both the ice and snow palettes, into one
 * offscreen image, saves it as a PNG screenshot and checks one pixel. The glyphs table pairs a
 * label with a paint callback. draw_half lays those glyphs out as a five-column grid on one half
 * of the sheet. The test's Scene calls draw_half once for each palette, side by side.
 */
#include "ui/theme/apply.hpp"
#include "ui/toolkit/screenshot.hpp"
#include "ui/widgets/icons.hpp"

#include "support/gl_drivers.hpp"
#include "support/screenshots.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace fenwa::ui::widgets {
namespace {

// paint takes a target rect and a colour. Icons that need an extra argument are wrapped in lambdas
// that fix it, so every entry has the same signature.
struct Glyph {
    const char* name;
    std::function<void(Painter&, Rect, Color32)> paint;
};

// A glyph's grid cell comes from its position in this list. The pixel check at the end relies on
// the star being first.
std::vector<Glyph> glyphs() {
    return {
        {"star", icon_star},
        {"play", icon_play},
        {"play_pause 0.5", [](Painter& p, Rect r, Color32 c) { icon_play_pause(p, r, c, 0.5f); }},
        {"pause", [](Painter& p, Rect r, Color32 c) { icon_play_pause(p, r, c, 1.0f); }},
        {"next", [](Painter& p, Rect r, Color32 c) { icon_skip(p, r, c, 1.0f); }},
        {"previous", [](Painter& p, Rect r, Color32 c) { icon_skip(p, r, c, -1.0f); }},
        {"heart", [](Painter& p, Rect r, Color32 c) { icon_heart(p, r, c, true); }},
        {"heart outline", [](Painter& p, Rect r, Color32 c) { icon_heart(p, r, c, false); }},
        {"drag_grip", icon_drag_grip},
        {"list", icon_list},
        {"moon", icon_moon},
        {"note", icon_note},
        {"playlist", icon_playlist},
        {"person", icon_person},
        {"chevron 180", [](Painter& p, Rect r, Color32 c) { icon_chevron(p, r, c, 180.0f); }},
        {"rows", icon_rows},
        {"paint_palette", icon_paint_palette},
        {"sliders", icon_sliders},
        {"download", icon_download},
        {"arrowhead",
         [](Painter& p, Rect r, Color32 c) {
             // The arrowhead is painted from the rect's centre toward the up-right, with a size of
             // half the rect width: 11 in the small box and 22 in the big one.
             icon_arrowhead(p, r.center(), {1, -1}, c, r.width() * 0.5f);
         }},
    };
}

constexpr float CELL = 92.0f;
// Five 92-wide columns plus a 20 margin make each half 480 wide, so the sheet is 960 by 720.
constexpr float HALF_W = 5 * CELL + 20;

void draw_half(Ui& ui, float x0, const ThemeColors& c, const char* title) {
    auto& p = ui.painter();
    p.rect_filled(Rect::from_min_size({x0, 0}, {HALF_W, 720}), 0.0f, c.bg);
    p.text({x0 + 16, 12}, Align2::left_top(), title, FontId::semibold(20), c.text);
    auto all = glyphs();
    for (std::size_t i = 0; i < all.size(); ++i) {
        // Column is i % 5 and row is i / 5, with rows 160 apart. The 20 glyphs fill four rows, the
        // last starting at y 530 with its label at 596, inside the 720 height.
        float cx = x0 + 10 + static_cast<float>(i % 5) * CELL;
        float cy = 50 + static_cast<float>(i / 5) * 160.0f;
        // Each cell holds a 22 box at (cx + 8, cy + 20) and a 44 box at (cx + 38, cy + 10), each
        // on a surface-coloured square.
        Rect small = Rect::from_min_size({cx + 8, cy + 20}, {22, 22});
        Rect big = Rect::from_min_size({cx + 38, cy + 10}, {44, 44});
        p.rect_filled(small, 0.0f, c.surface);
        p.rect_filled(big, 0.0f, c.surface);
        all[i].paint(p, small, c.text);
        all[i].paint(p, big, c.accent);
        // The name is centred at cx + 42, under the cell.
        p.text({cx + CELL / 2 - 4, cy + 66}, Align2::center_top(), all[i].name, FontId::regular(11),
               c.text_muted);
    }
}

TEST(IconScene, EveryPainterAtTwoSizesInBothThemes) {
    // Rendering uses the offscreen SDL video driver, which needs no display.
    test::keep_gl_drivers_loaded();
    test::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    const ThemeColors ice = theme::ice_colors(), snow = theme::snow_colors();
    toolkit::Scene scene;
    scene.name = "icon-sheet";
    scene.width = static_cast<int>(2 * HALF_W);
    scene.height = 720;
    // setup applies only the ice theme to the context. The snow half gets its colours solely
    // through the palette passed to draw_half.
    scene.setup = [&](toolkit::Context& ctx) { theme::apply(ctx, ice); };
    scene.draw = [&](Ui& ui) {
        draw_half(ui, 0, ice, "Ice");
        draw_half(ui, HALF_W, snow, "Snow");
    };
    auto pic = toolkit::render_scene(scene);
    ASSERT_TRUE(pic.has_value()) << pic.error();
    ASSERT_TRUE(toolkit::write_png(*pic, test::screenshot_dir() / "icon-sheet.png").has_value());
    // The big filled star of the first cell is painted in the accent at its centre.
    auto px = pic->pixel(static_cast<int>(10 + 38 + 22), static_cast<int>(50 + 10 + 24));
    // The pixel is compared with the unmultiplied accent, with a tolerance of 3 per channel.
    auto acc = ice.accent.to_unmultiplied();
    EXPECT_NEAR(px[0], acc[0], 3);
    EXPECT_NEAR(px[1], acc[1], 3);
    EXPECT_NEAR(px[2], acc[2], 3);
}

} // namespace
} // namespace fenwa::ui::widgets
