#include "app/startup.hpp"

#include "app/open_paths.hpp"
#include "app/playback.hpp"
#include "app/reconcile.hpp"
#include "app/refresh.hpp"
#include "app/scans.hpp"
#include "app/view_state.hpp"
#include "app/watch.hpp"
#include "app/window.hpp"
#include "artwork/artwork.hpp"
#include "db/lookup.hpp"
#include "engine/engine.hpp"
#include "eq/params.hpp"
#include "error/error.hpp"
#include "paths/paths.hpp"
#include "search/album_key.hpp"
#include "settings/session.hpp"
#include "ui/theme/apply.hpp"
#include "ui/toolkit/context.hpp"
#include "util/log.hpp"
#include "visual/analyser_tap.hpp"

namespace fenwa::main {
std::span<const unsigned char> icon_png();
} // namespace fenwa::main

namespace fenwa::app {

void push_settings_to_engine(App& app) {
    const Settings& s = app.settings;
    Engine& engine = *app.engine;
    engine.set_volume(s.muted ? 0.0f : settings::volume(s));
    engine.gapless = s.gapless;
    engine.crossfade = std::chrono::milliseconds(settings::crossfade_ms(s));
    engine.eq->set_enabled(s.eq_enabled);
    const auto gains = settings::eq_gains(s);
    for (std::size_t band = 0; band < gains.size(); ++band)
        engine.eq->set_gain(band, gains[band]);
    engine.set_preamp(settings::preamp_db(s));
    engine.set_max_volume(settings::max_volume(s));
    engine.smart_crossfade = s.smart_crossfade;
    engine.analyser->enabled.store(s.visualiser);
    if (s.output_device)
        if (auto opened = engine.switch_output_device(s.output_device); !opened)
            FENWA_WARN(LOG_TARGET, "couldn't open the saved output device",
                       log::err(opened.error()));
}

void restore_session(App& app) {
    Session session = settings::load_session();
    if (session.queue_ids.empty())
        return;
    queue::set_group_keys(app.queue, group_keys_for_ids(app.db, session.queue_ids));
    std::optional<std::size_t> index;
    if (session.queue_index)
        index = static_cast<std::size_t>(*session.queue_index);
    queue::restore(app.queue, std::move(session.queue_ids), index, app.settings.shuffle,
                   app.settings.repeat);
    reload_queue_rows(app);
    app.queue_rows_dirty = true;
    if (app.ui.view.is<View::Queue>())
        app.view_rows_dirty = true;

    auto play = queue::valid_current(app.queue);
    if (!play)
        return;
    // A song that left the library since: the queue shows, nothing is playing, nothing is said.
    auto row = db::track_by_id(app.db, app.queue.ids[app.queue.order[*play]]);
    if (!row || !*row)
        return;
    app.now_playing = std::move(**row);
    if (!app.settings.restore_playback)
        return;
    const db::Track& t = *app.now_playing;
    std::optional<std::chrono::nanoseconds> duration;
    if (t.duration_ms)
        duration = duration_from_ms(*t.duration_ms);
    std::optional<std::string> album_key;
    if (search::album_key_has_album(t.album_key))
        album_key = t.album_key;
    // Loaded silent from its first sample: a restored song waits for the user to press play,
    // whatever it was doing when the program closed.
    auto played = app.engine->play(t.path, duration_from_ms(session.position_ms),
                                   app.settings.replaygain ? t.replaygain_track : std::nullopt,
                                   duration, app.settings.output_device, album_key, true);
    app.playing = false;
    if (!played) {
        FENWA_WARN(LOG_TARGET, "couldn't restore playback position", log::err(played.error()));
        notify(app, ui::ToastKind::Error, error::user_message(played.error()));
    }
}

std::expected<std::unique_ptr<App>, std::string> new_app(host::Context& ctx, StartOptions options,
                                                         Services services) {
    // 1. Fonts: the toolkit bakes them when the window has one.
    std::unique_ptr<ui::toolkit::Context> toolkit;
    if (ctx.sdl_window())
        toolkit = std::make_unique<ui::toolkit::Context>(ctx);

    // 2. Data folders and library: the only failures that stop the start.
    if (auto dirs = paths::ensure_data_dirs(); !dirs)
        return std::unexpected(dirs.error().to_string());
    auto db = db::open(paths::library_db_file());
    if (!db)
        return std::unexpected(error::display_app_error(db.error()));
    if (auto kept = db::keep_view_pages(*db); !kept)
        FENWA_WARN(LOG_TARGET, "library page cache left at its default", log::err(kept.error()));

    // 3. Settings and theme. 4. UI state, engine, device watcher, agent flag and queue are
    // made by the App itself from the settings.
    Settings settings = settings::load_settings();
    const std::vector<std::filesystem::path> command_line = options.paths;
    auto app = std::make_unique<App>(std::move(services), std::move(*db), std::move(settings),
                                     std::move(options));
    app->toolkit = std::move(toolkit);
    if (app->toolkit)
        ui::theme::apply(*app->toolkit, app->theme_colors);

    // 5. The saved settings into the engine.
    push_settings_to_engine(*app);

    // 10. The last four characters of the agent token, for the settings page.
    app->agent_token_hint = app->agent_service->token_hint();

    // 11. Smart shuffle with its artist groups.
    queue::set_smart_shuffle(app->queue, app->settings.smart_shuffle, app->clock);

    // 12. The artwork worker.
    app->artwork_worker = app->artwork_service->start(host::wake_from_any_thread);
    if (!app->artwork_worker)
        FENWA_ERROR(LOG_TARGET, "artwork worker unavailable",
                    log::text("error", std::string_view("the thread could not be started")));

    // 13. The logo for the title bar; without it the bar shows the name alone.
    auto icon = main::icon_png();
    if (auto logo = artwork::scaled_rgba(
            std::span(reinterpret_cast<const std::uint8_t*>(icon.data()), icon.size()), 128))
        app->logo = app->textures->create("logo", logo->width, logo->height, logo->pixels);

    // 15. The notification-area icon; without it closing never hides the window.
    if (app->tray.icon && !app->tray.icon->create()) {
        FENWA_WARN("fenwa_music::win",
                   "notification-area icon unavailable; close-to-tray is disabled");
        app->tray.icon.reset();
    }

    // 16. The output devices.
    app->output_devices = engine::output_device_names(*app->audio_backend);

    // 17. The memory checkpoints count from here.
    app->started_at = app->clock.now();
    app->last_autosave = app->started_at;

    // 18. The window set-up, when the window already has its id.
    first_frame_setup(*app);

    // 19. The library's lists.
    refresh_library(*app);

    // 20. The last session, paused.
    if (app->settings.remember_session)
        restore_session(*app);

    // 21. The folder watcher, and a quiet rescan that clears out songs whose files are gone.
    start_folder_watcher(*app);
    if (app->settings.auto_remove_missing)
        rescan_all(*app, true);

    // 22. Paths from the command line: all are opened, and the audio files among them play
    // once the scan that adds them has ended.
    if (!command_line.empty()) {
        for (const auto& path : command_line)
            if (paths::is_audio_file(path))
                app->pending_play_paths.push_back(path);
        open_paths(*app, command_line);
    }

    return app;
}

} // namespace fenwa::app
