/*
 * Writes the user's settings and session, with one notice per stretch of failures. save_settings
 * writes only the settings. save_settings_and_session first copies the live queue and view state
 * into the settings, then writes both files. Each write is tried even when the other fails.
 * `save_notice_shown` is shared by both paths, and any fully successful save clears it.
 */
#include "app/save.hpp"

#include "app/app.hpp"
#include "app/model/saved_view.hpp"
#include "app/view_state.hpp"
#include "settings/settings.hpp"
#include "util/log.hpp"

namespace fenwa::app {

namespace {

constexpr const char* SETTINGS_NOTICE =
    "Fenwa Music couldn't save your settings, so this change may not stick.";
constexpr const char* SAVE_NOTICE = "Fenwa Music couldn't save your settings or your place in "
                                    "the queue, so they may not be remembered next time.";

// Whole milliseconds of a position; a position beyond the range reads as the largest value.
std::uint64_t whole_ms(std::chrono::nanoseconds position) {
    // Zero or negative positions give 0. Otherwise the value is truncated, e.g. 1,999,999 ns gives
    // 1 ms.
    if (position.count() <= 0)
        return 0;
    return static_cast<std::uint64_t>(position.count()) / 1'000'000ULL;
}

} // namespace

Session current_session(const App& app) {
    Session s;
    s.queue_ids = app.queue.ids;
    // With no valid current entry, `queue_index` keeps Session's default. Otherwise it is
    // `order`'s value at the current play position.
    if (auto play = queue::valid_current(app.queue))
        s.queue_index = app.queue.order[*play];
    // Without a current player the saved position is 0.
    s.position_ms = app.engine->has_current_player() ? whole_ms(app.engine->position()) : 0;
    s.was_playing = app.playing;
    return s;
}

void save_settings(App& app) {
    auto saved = settings::save_settings(app.settings);
    if (saved) {
        app.save_notice_shown = false;
        return;
    }
    // Every failure is logged, but the notice appears only once until a save succeeds.
    FENWA_WARN(LOG_TARGET, "couldn't save settings", log::err(saved.error()));
    if (!app.save_notice_shown) {
        app.save_notice_shown = true;
        notify(app, ui::ToastKind::Error, SETTINGS_NOTICE);
    }
}

void save_settings_unless_dragging(App& app) {
    if (!app.ui.settings_slider_held)
        save_settings(app);
}

void save_settings_and_session(App& app) {
    app.settings.shuffle = app.queue.shuffle;
    app.settings.repeat = app.queue.repeat;
    app.settings.sort = app.ui.sort;
    app.settings.sort_desc = app.ui.sort_desc;
    app.settings.queue_open = app.ui.queue_panel_open;
    app.settings.last_view = saved_view_of(app.ui.view);
    Session session = current_session(app);

    auto settings_saved = settings::save_settings(app.settings);
    if (!settings_saved)
        FENWA_WARN(LOG_TARGET, "couldn't save settings", log::err(settings_saved.error()));
    auto session_saved = settings::save_session(session);
    if (!session_saved)
        FENWA_WARN(LOG_TARGET, "couldn't save the session", log::err(session_saved.error()));

    // Both files must save for the flag to reset; either failure alone gives the notice once.
    if (settings_saved && session_saved) {
        app.save_notice_shown = false;
    } else if (!app.save_notice_shown) {
        app.save_notice_shown = true;
        notify(app, ui::ToastKind::Error, SAVE_NOTICE);
    }
}

} // namespace fenwa::app
