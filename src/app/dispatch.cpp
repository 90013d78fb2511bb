/*
 * Carries out one action by routing it on its tag to the handler whose range holds it. Playback is
 * settled first, and the song that comes next is noted before the handler runs.
 */
#include "app/dispatch.hpp"

#include "app/app.hpp"
#include "app/library_actions.hpp"
#include "app/playback.hpp"

namespace fenwa::app {

void apply_action(App& app, host::Context& ctx, Action action) {
    tick_playback(app);
    auto before = upcoming_track_id(app.queue);
    std::size_t tag = action.tag();
    // The bounds are tested in rising order, so each branch takes the tags above the previous
    // bound up to its own. Any tag past `WINDOW_LAST` goes to settings.
    if (tag <= action::PLAYBACK_LAST) {
        apply_playback_action(app, action);
    } else if (tag <= action::LIBRARY_LAST) {
        apply_library_action(app, action);
    } else if (tag <= action::DISPATCH_LAST) {
        apply_playlist_action(app, action);
    } else if (tag <= action::WINDOW_LAST) {
        handle_window(app, std::move(action), ctx);
    } else {
        handle_settings(app, std::move(action), ctx);
    }
    if (upcoming_track_id(app.queue) != before && app.engine->gapless_queued())
        seek_to(app, app.engine->has_current_player() ? app.engine->position()
                                                      : std::chrono::nanoseconds(0));
    ctx.request_repaint();
}

} // namespace fenwa::app
