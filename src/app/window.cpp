/*
 * Carries out the window actions of the title bar and the player, and keeps the native window in
 * line with the mini player and full window sizes. Shared state links the calls. `compact_mode`,
 * `restore_size` and `restore_maximized` in the settings hold the chosen mode and the size to come
 * back to. `window_size_applied` stays false until `apply_window_size_rules`, called each frame,
 * sees the wanted size. Toggling the mini player resizes at once and also clears that flag, so the
 * next frames check the result again. `first_frame_setup` likewise repeats each call until the
 * window reports a non-zero id.
 */
#include "app/window.hpp"

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/save.hpp"
#include "app/view_state.hpp"
#include "win/inbox.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <variant>

namespace fenwa::app {

namespace {

// How far the mini player's size may be off and still count as reached.
constexpr float MINI_TOLERANCE = 1.0f;

// A side that is NaN or infinite falls back to its minimum; any other value is clamped into
// [minimum, 10000]. With a minimum of 860, a saved 500 gives 860 and a saved 12000 gives 10000.
float restored_side(float saved, float minimum) {
    if (!std::isfinite(saved))
        return minimum;
    return std::clamp(saved, minimum, RESTORED_SIDE_MAX);
}

// The current state is recorded before the window shrinks so that leaving can restore it. The size
// is recorded only for a window that isn't maximized, and only when the viewport reports one;
// otherwise the earlier `restore_size` stays.
void enter_mini_player(App& app) {
    const bool maximized = app.window->maximized();
    app.settings.restore_maximized = maximized;
    if (!maximized)
        if (auto size = viewport_inner_size(*app.window))
            app.settings.restore_size = {size->first, size->second};
    // The full player, the selection and the queue panel are all closed, since the mini player has
    // no room for them.
    app.ui.full_player_open = false;
    app.ui.selection.clear();
    app.ui.queue_panel_open = false;
    app.window->set_maximized(false);
    // The minimum is lowered to the mini size before the size itself is set.
    app.window->set_min_inner_size(MINI_WIDTH, MINI_HEIGHT);
    app.window->set_inner_size(MINI_WIDTH, MINI_HEIGHT);
    save_settings(app);
}

// The saved size goes through `restored_full_size`, so a missing or absurd value still gives at
// least 860 by 560. The window is maximized again only if it was maximized on entering.
void leave_mini_player(App& app) {
    auto [w, h] = restored_full_size(
        {app.settings.restore_size[0], app.settings.restore_size[1]});
    app.window->set_maximized(false);
    app.window->set_min_inner_size(FULL_MIN_WIDTH, FULL_MIN_HEIGHT);
    app.window->set_inner_size(w, h);
    if (app.settings.restore_maximized)
        app.window->set_maximized(true);
    save_settings(app);
}

void toggle_mini_player(App& app) {
    const bool was_on = app.settings.compact_mode;
    app.settings.compact_mode = !was_on;
    // Clearing the flag makes `apply_window_size_rules` confirm the new size in the following
    // frames.
    app.window_size_applied = false;
    if (was_on)
        leave_mini_player(app);
    else
        enter_mini_player(app);
}

} // namespace

std::pair<float, float> restored_full_size(std::pair<float, float> saved) {
    return {restored_side(saved.first, FULL_MIN_WIDTH), restored_side(saved.second, FULL_MIN_HEIGHT)};
}

void first_frame_setup(App& app) {
    if (app.window_ready)
        return;
    // An id of 0 means the window has none yet; the early return leaves `window_ready` false so
    // the next call tries again.
    const std::uint64_t id = app.window->native_id();
    if (id == 0)
        return;
    if (app.media.controls)
        app.media.controls->create(id);
    if (app.taskbar.list)
        app.taskbar.list->init(id);
    win::write_hwnd_file(id);
    app.window_ready = true;
}

void apply_window_size_rules(App& app, host::Context& ctx) {
    if (app.window_size_applied)
        return;
    auto size = viewport_inner_size(*app.window);
    // From here on the rules count as applied, unless the compact branch below clears the flag
    // again.
    if (!size)
        return; // not known yet: the next frame tries again
    app.window_size_applied = true;
    WindowCommands& window = *app.window;
    if (app.settings.compact_mode) {
        // Within 1 pixel of 420 by 136 counts as reached. A reported 421 by 136 passes, while 425
        // by 136 makes the window resize again and retry in 50 ms.
        const bool at_mini = std::abs(size->first - MINI_WIDTH) <= MINI_TOLERANCE &&
                             std::abs(size->second - MINI_HEIGHT) <= MINI_TOLERANCE;
        if (at_mini && !window.maximized()) {
            window.set_min_inner_size(MINI_WIDTH, MINI_HEIGHT);
            return;
        }
        // Checked again in the next frames until the window reports the mini size.
        app.window_size_applied = false;
        ctx.request_repaint_after(std::chrono::milliseconds(50));
        window.set_maximized(false);
        window.set_min_inner_size(MINI_WIDTH, MINI_HEIGHT);
        window.set_inner_size(MINI_WIDTH, MINI_HEIGHT);
        return;
    }
    // A full window is resized only when one side is below 860 by 560; any larger size the user
    // chose is kept.
    if (size->first >= FULL_MIN_WIDTH && size->second >= FULL_MIN_HEIGHT)
        return;
    auto [w, h] =
        restored_full_size({app.settings.restore_size[0], app.settings.restore_size[1]});
    window.set_maximized(false);
    window.set_min_inner_size(FULL_MIN_WIDTH, FULL_MIN_HEIGHT);
    window.set_inner_size(w, h);
}

void handle_window(App& app, Action action, host::Context&) {
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Action::CloseWindow>) {
                // With a tray icon present, closing only hides the window and nothing is saved
                // yet.
                if (app.settings.minimize_to_tray && app.tray.icon && app.tray.icon->exists()) {
                    // Back through the icon's "Show Fenwa Music" or a second launch.
                    app.window->set_visible(false);
                    return;
                }
                save_settings_and_session(app);
                app.window->close();
            } else if constexpr (std::is_same_v<A, Action::Quit>) {
                save_settings_and_session(app);
                app.window->close();
            } else if constexpr (std::is_same_v<A, Action::Minimize>) {
                app.window->minimize();
            } else if constexpr (std::is_same_v<A, Action::ToggleMaximize>) {
                app.window->set_maximized(!app.window->maximized());
            } else if constexpr (std::is_same_v<A, Action::ToggleMiniPlayer>) {
                toggle_mini_player(app);
            } else if constexpr (std::is_same_v<A, Action::ToggleQueuePanel>) {
                app.ui.queue_panel_open = !app.ui.queue_panel_open;
                if (!app.ui.queue_panel_open)
                    app.ui.selection.clear();
                app.queue_rows_dirty = true;
                // The panel's state is copied into the settings here but not written to disk.
                app.settings.queue_open = app.ui.queue_panel_open;
            } else if constexpr (std::is_same_v<A, Action::ToggleFullPlayer>) {
                // Opening the full player from the mini player leaves the mini player first;
                // closing it leaves the window mode as it is.
                if (!app.ui.full_player_open && app.settings.compact_mode)
                    toggle_mini_player(app);
                app.ui.full_player_open = !app.ui.full_player_open;
            }
        },
        action.value);
}

} // namespace fenwa::app
