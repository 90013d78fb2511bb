#include "app/dispatch.hpp"

#include "app/app.hpp"
#include "app/playback.hpp"

namespace fenwa::app {

void apply_action(App& app, host::Context& ctx, Action action) {
    tick_playback(app);
    auto before = upcoming_track_id(app.queue);
    std::size_t tag = action.tag();
    if (tag <= 23) {
        apply_playback_action(app, action);
    } else if (tag <= action::DISPATCH_LAST) {
        // The library, view, editing and playlist actions come with their own handler.
        FENWA_DEBUG(LOG_TARGET, "action not carried out yet",
                    log::text("kind", action::name_of(action)));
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

void handle_window(App&, Action action, host::Context&) {
    FENWA_DEBUG(LOG_TARGET, "action not carried out yet",
                log::text("kind", action::name_of(action)));
}

} // namespace fenwa::app
