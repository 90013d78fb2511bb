/*
 * Renders the full shell offscreen with a sample state in the ice and snow themes and in the mini
 * layout. Each picture is saved as a PNG in the screenshot folder, and the test checks that the
 * window outline differs from the margin.
 */
#include "ui/shell/shell.hpp"
#include "ui/theme/apply.hpp"
#include "ui/theme/theme.hpp"
#include "ui/toolkit/screenshot.hpp"

#include "support/gl_drivers.hpp"
#include "support/screenshots.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

namespace fenwa::ui {
namespace {

struct Case {
    const char* name;
    const char* theme;
    int width, height;
    bool mini;
};

// Renders the shell with a sample state: the Albums view, the queue panel open, a scan running
// and a toast with Undo.
void render(const Case& k) {
    const ThemeColors colors = theme::colors_for(k.theme, "ice");
    UiState state;
    state.view = View{View::Albums{}};
    state.queue_panel_open = true;
    state.scan_status = "Scanning";
    state.scan_done = 412;
    state.scan_total = 1280;
    Toast toast = Toast::from_str("Removed from the playlist");
    // Backdating by one second puts the toast past its fade-in, so it is drawn fully opaque.
    toast.created -= std::chrono::seconds(1);
    toast.undo = std::make_unique<Action>(Action{Action::RestoreToPlaylist{1, 2, 0}});
    toast.kind = ToastKind::Success;
    state.toasts.push_back(std::move(toast));
    UiSnapshot snap;
    snap.theme = k.theme;
    snap.accent = "ice";
    snap.compact_mode = k.mini;
    snap.playing = true;
    ArtworkTextures artwork;
    ActionList actions;
    std::optional<Texture> logo;

    toolkit::Scene scene;
    scene.name = k.name;
    scene.width = k.width;
    scene.height = k.height;
    // The theme is applied once in setup, before any frame is drawn.
    scene.setup = [&](toolkit::Context& ctx) { theme::apply(ctx, colors); };
    scene.draw = [&](Ui& ui) {
        // Each frame gets a step of one sixtieth of a second and no window, so drags cannot reach
        // a window.
        ShellCtx ctx{state, snap, colors, artwork, actions, logo, ui.ctx().host(), 1.0f / 60.0f,
                     nullptr};
        draw_shell(ui, ctx);
    };
    auto pic = toolkit::render_scene(scene, 30);
    ASSERT_TRUE(pic.has_value()) << pic.error();
    ASSERT_TRUE(
        toolkit::write_png(*pic, test::screenshot_dir() / (std::string(k.name) + ".png")).has_value());
    EXPECT_EQ(pic->width, k.width);
    // The window's corner lies outside the 8-point margin: the outline, not the background.
    const auto corner = pic->pixel(0, k.height / 2);
    const auto inside = pic->pixel(4, k.height / 2);
    EXPECT_NE(corner, inside);
}

TEST(ShellScene, BothThemesAndTheMiniLayout) {
    // The SDL video driver is set to offscreen for this test only and restored when it ends, so no
    // display is needed.
    test::keep_gl_drivers_loaded();
    test::ScopedEnv driver("SDL_VIDEODRIVER", "offscreen");
    for (const Case& k : {Case{"shell-ice", "ice", 1280, 800, false},
                          Case{"shell-snow", "snow", 1280, 800, false},
                          Case{"shell-mini", "ice", 420, 136, true}}) {
        SCOPED_TRACE(k.name);
        render(k);
    }
}

} // namespace
} // namespace fenwa::ui
