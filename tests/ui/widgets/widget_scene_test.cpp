/*
 * Renders one screenshot of the widget set in two themes side by side. draw_half lays out one
 * column of buttons, toggles, chips, sliders, sidebar items, list rows, a raised surface and
 * tracked text. The test calls it for the left half with the ice colours and for the right half
 * with the snow colours. The picture is rendered offscreen and written as a PNG to the screenshot
 * directory for inspection by eye, and only its width is asserted.
 */
#include "ui/theme/apply.hpp"
#include "ui/toolkit/screenshot.hpp"
#include "ui/widgets/button.hpp"
#include "ui/widgets/nav_rows.hpp"
#include "ui/widgets/slider.hpp"
#include "ui/widgets/text.hpp"

#include "support/gl_drivers.hpp"
#include "support/screenshots.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui::widgets {
namespace {

constexpr float HALF_W = 560.0f;
constexpr float HEIGHT = 860.0f;

// x0 is the left edge of the half; every position is offset from it so both halves share this one
// routine.
void draw_half(Ui& ui, float x0, const ThemeColors& c) {
    ui.painter().rect_filled(Rect::from_min_size({x0, 0}, {HALF_W, HEIGHT}), 0.0f, c.bg);
    Ui col = ui.child(Rect::from_min_size({x0 + 24, 20}, {HALF_W - 48, HEIGHT - 40}),
                      Layout::top_down(), ui.make_id(static_cast<std::uint64_t>(x0)));
    card_heading(col, c, "Buttons", "Primary, secondary, ghost, danger and a disabled one.");
    col.horizontal([&](Ui& row) {
        button(row, c, ButtonKind::Primary, "Play all");
        button(row, c, ButtonKind::Secondary, "Shuffle");
        button(row, c, ButtonKind::Ghost, "Cancel");
        button(row, c, ButtonKind::Danger, "Remove");
        // Wrapping the Save button in add_enabled(false, …) draws it in its disabled state.
        row.add_enabled(false, [&](Ui& off) { button(off, c, ButtonKind::Primary, "Save"); });
    });
    col.horizontal([&](Ui& row) {
        button(row, c, ButtonKind::Secondary, "A wide button", 220.0f);
        trash_button(row, 18.0f, "Remove from queue", c.text_faint, c.danger, c.surface_hover,
                     c.accent);
        // Key caps are painted straight onto the painter rather than laid out. x starts 16 past
        // the row cursor and advances by each returned width plus a 6-point gap, all centred on
        // the row's middle.
        float x = row.cursor().x + 16;
        for (const char* k : {"Ctrl", "K", "?", "Space"})
            x += key_cap(row.painter(), c, x, row.max_rect().center().y, k) + 6;
    });
    toggle_row(col, c, icon_moon, "Sleep timer fade", "Fade out over the last minute.", true);
    toggle_row(col, c, std::nullopt, "Gapless playback",
               "Start the next song without a gap, even when this description runs long.", false);
    col.horizontal([&](Ui& row) {
        preset_chip(row, c, "Flat", true);
        preset_chip(row, c, "Bass boost", false);
        preset_chip(row, c, "Vocal", false);
        preset_chip(row, c, "Late night acoustic", false);
    });
    slider(col, c, 300.0f, 0.35f, 0.0f, 1.0f, c.accent, false);
    slider(col, c, 300.0f, 0.7f, 0.0f, 1.0f, c.neutral, true);
    sidebar_item(col, c, "Songs", icon_note, true, 1284u);
    sidebar_item(col, c, "Artists", icon_person, false, 0u);
    // A label longer than the column and a seven-digit count share one sidebar row.
    sidebar_item(col, c, "Favourites with a name far too long for the sidebar", icon_star, false,
                 1234567u);
    list_row(col, c, "Nina Simone", "12 albums  ·  148 songs", 1.0f, icon_person);
    list_row(col, c, "Half-faded row", "opacity 0.5", 0.5f, icon_list);
    // The sheet sits 300 into the half, and its bottom at 830 leaves 30 before the picture's lower
    // edge at 860.
    Rect sheet = Rect::from_min_size({x0 + 300, HEIGHT - 110}, {220, 80});
    paint_raised_surface(col.painter(), c, sheet, 14.0f);
    col.painter().text(sheet.center(), Align2::center_center(), "Raised surface",
                       FontId::semibold(15), c.text);
    paint_tracked_text(col.painter(), x0 + 24, HEIGHT - 70, "SORT BY", FontId::medium(10.5f),
                       c.text_faint, 0.8f);
}

TEST(WidgetScene, EveryWidgetInBothThemes) {
    test::keep_gl_drivers_loaded();
    // Points SDL at its offscreen video driver so the render needs no display.
    test::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    const ThemeColors ice = theme::ice_colors(), snow = theme::colors_for("snow", "violet");
    toolkit::Scene scene;
    scene.name = "widget-sheet";
    scene.width = static_cast<int>(2 * HALF_W);
    scene.height = static_cast<int>(HEIGHT);
    // Only the ice theme is applied to the context; the snow half gets its colours solely through
    // the ThemeColors passed to each widget call.
    scene.setup = [&](toolkit::Context& ctx) { theme::apply(ctx, ice); };
    scene.draw = [&](Ui& ui) {
        draw_half(ui, 0, ice);
        draw_half(ui, HALF_W, snow);
    };
    auto pic = toolkit::render_scene(scene);
    // A failed render stops the test and prints the error it returned.
    ASSERT_TRUE(pic.has_value()) << pic.error();
    ASSERT_TRUE(toolkit::write_png(*pic, test::screenshot_dir() / "widget-sheet.png").has_value());
    // The picture must be 2 × 560 = 1120 pixels wide.
    EXPECT_EQ(pic->width, scene.width);
}

} // namespace
} // namespace fenwa::ui::widgets
