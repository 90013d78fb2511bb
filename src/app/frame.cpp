/*
 * Runs the application's per-frame work: the logic pass in a fixed order, then the UI pass, which
 * builds a read-only snapshot, draws from it and applies the actions the drawing pushed. It also
 * hands the engine its next song and holds the exit hook. The snapshot points into the `App`
 * fields, so `frame_ui` lets it go before any action changes them.
 */
#include "app/frame.hpp"

#include "app/agent_lifecycle.hpp"
#include "app/app.hpp"
#include "app/artwork_cache.hpp"
#include "app/dispatch.hpp"
#include "app/playback.hpp"
#include "app/refresh.hpp"
#include "app/reloads.hpp"
#include "app/save.hpp"
#include "app/scans.hpp"
#include "app/watch.hpp"
#include "db/lookup.hpp"
#include "paths/paths.hpp"
#include "search/album_key.hpp"
#include "ui/shell/shell.hpp"

#include <algorithm>
#include <system_error>

#include <sys/stat.h>

namespace fenwa::app {

// Nothing happens unless a song is playing and the engine says a transition is due. `next` stays
// empty when the queue has no upcoming id, the row cannot be read or is not found, the row is
// marked missing, or `stat` fails on the file's path. An empty `next` is still handed to the
// engine.
void preload_next_track(App& app) {
    if (!app.playing || !app.engine->next_track_due())
        return;
    std::optional<NextTrack> next;
    if (auto id = upcoming_track_id(app.queue)) {
        auto row = db::track_by_id(app.db, *id);
        struct stat st {};
        if (row && *row && !(*row)->missing && ::stat((*row)->path.c_str(), &st) == 0) {
            const db::Track& t = **row;
            NextTrack n;
            n.path = t.path;
            // Each optional field is set only when known: the length when the row has one, the
            // track gain only with the ReplayGain setting on, and the album key only when it names
            // an album.
            if (t.duration_ms)
                n.duration = duration_from_ms(*t.duration_ms);
            if (app.settings.replaygain)
                n.replaygain_db = t.replaygain_track;
            if (search::album_key_has_album(t.album_key))
                n.album_key = t.album_key;
            next = std::move(n);
        }
    }
    if (auto prepared = app.engine->advance_when_due(next); !prepared)
        FENWA_DEBUG(LOG_TARGET, "couldn't prepare the next song", log::err(prepared.error()));
}

void frame_logic(App& app, host::Context& ctx) {
    // The cover accent and the artwork requests both read `now_playing`, so they run after
    // `tick_playback` and follow the song that is current this frame.
    sync_agent_server(app, ctx);
    drain_agent_requests(app, ctx);
    drain_scan_events(app);
    rescan_on_file_changes(app);
    preload_next_track(app);
    tick_playback(app);
    reload_dirty_lists(app);
    update_cover_accent(app);
    search_palette_songs(app);
    update_artwork_textures(app, ctx);
}

bool overlay_open(const UiState& ui) {
    return ui.palette_open || ui.shortcuts_open || ui.confirm_dialog.has_value() ||
           ui.inspector_track.has_value() || ui.metadata_editor.has_value();
}

UiSnapshot build_snapshot(const App& app, bool maximized) {
    UiSnapshot s;
    const Settings& st = app.settings;

    if (auto play = queue::valid_current(app.queue))
        s.current_entry = app.queue.order[*play];
    s.now_playing = app.now_playing ? &*app.now_playing : nullptr;
    s.position =
        app.engine->has_current_player() ? app.engine->position() : std::chrono::nanoseconds(0);
    // The duration starts out equal to the position, so an unknown length never puts the position
    // past the end.
    s.duration = s.position;
    if (app.now_playing && app.now_playing->duration_ms) {
        std::uint64_t ms = *app.now_playing->duration_ms;
        // The clamp prevents overflow in the nanosecond duration. Any length above about 9.2 ×
        // 10^12 ms becomes the largest nanosecond value; a length of 0 ms leaves `duration_known`
        // false.
        constexpr std::uint64_t MAX_MS =
            static_cast<std::uint64_t>(std::chrono::nanoseconds::max().count()) / 1'000'000ULL;
        s.duration = ms > MAX_MS ? std::chrono::nanoseconds::max()
                                 : std::chrono::milliseconds(static_cast<std::int64_t>(ms));
        s.duration_known = ms != 0;
    }
    s.playing = app.playing;
    s.queue_len = app.queue.ids.size();
    s.shuffle = app.queue.shuffle;
    s.repeat = app.queue.repeat;
    if (app.sleep_deadline) {
        auto now = app.clock.now();
        // Once the deadline has passed, the remaining time shows as zero rather than a negative
        // value.
        s.sleep_remaining =
            *app.sleep_deadline > now ? *app.sleep_deadline - now : std::chrono::nanoseconds(0);
    }
    if (app.now_playing && app.now_playing->lyrics)
        s.lyrics = std::string_view(*app.now_playing->lyrics);
    s.cover_accent = app.cover_accent;
    s.analyser = app.analyser.get();

    s.tracks = app.tracks;
    s.playlist_tracks = app.playlist_tracks;
    s.queue_rows = app.queue_rows;
    s.palette_results = app.palette_results;
    s.albums = app.albums;
    s.artists = app.artists;
    s.genres = app.genres;
    s.playlists = app.playlists;
    s.folders = app.folders;
    s.duplicates = app.duplicates;
    s.inspector_row = app.ui.inspector_row ? &*app.ui.inspector_row : nullptr;
    s.stats = app.stats;
    s.duplicate_count = app.duplicate_count;
    s.artwork_cache_bytes = app.artwork_cache_bytes;

    s.volume = st.volume;
    s.muted = st.muted;
    s.crossfade_ms = settings::crossfade_ms(st);
    s.eq_gains_db = settings::eq_gains(st);
    s.preamp_db = settings::preamp_db(st);
    s.max_volume = settings::max_volume(st);
    // Unknown setting values are shown as defaults: any theme other than "snow" is shown as "ice",
    // an accent outside the list as "ice", and any density other than "compact" as "comfortable".
    s.theme = st.theme == "snow" ? "snow" : "ice";
    static constexpr std::string_view ACCENTS[] = {"ice", "gold", "rose", "mint", "violet"};
    s.accent = "ice";
    for (auto a : ACCENTS)
        if (st.accent == a)
            s.accent = a;
    s.density = st.density == "compact" ? "compact" : "comfortable";
    s.custom_eq_presets = st.custom_eq_presets;
    if (st.output_device)
        s.output_device = std::string_view(*st.output_device);
    s.download_folder = &st.download_folder;
    s.replaygain = st.replaygain;
    s.gapless = st.gapless;
    s.eq_enabled = st.eq_enabled;
    s.smart_crossfade = st.smart_crossfade;
    s.smart_shuffle = st.smart_shuffle;
    s.follow_current = st.follow_current;
    s.visualiser = st.visualiser;
    s.watch_folders = st.watch_folders;
    s.auto_remove_missing = st.auto_remove_missing;
    s.remember_session = st.remember_session;
    s.restore_playback = st.restore_playback;
    s.minimize_to_tray = st.minimize_to_tray;
    s.compact_mode = st.compact_mode;
    s.agent_enabled = st.agent_enabled;
    s.agent_allow_destructive = st.agent_allow_destructive;

    s.maximized = maximized;
    // A tray handle is there only when its icon also exists.
    s.tray_available = app.tray.icon && app.tray.icon->exists();
    s.lyrics_open = app.ui.lyrics_open;
    s.folder_pick_open = app.folder_pick.has_value();
    s.agent_running = app.agent_server != nullptr;
    if (app.agent_server)
        s.agent_port = app.agent_server->port();
    s.agent_token_hint = app.agent_token_hint;
    s.download_status = &app.download_status;
    s.output_devices = app.output_devices;
    s.theme_colors = &app.theme_colors;
    return s;
}

void expire_toasts(UiState& ui, util::Instant now) {
    // The toasts to drop are chosen by `ui::toast_expired` at the given time.
    std::erase_if(ui.toasts, [&](const ui::Toast& t) { return ui::toast_expired(t, now); });
}

void finish_frame(App& app, host::Context& ctx, ActionList actions) {
    expire_toasts(app.ui, app.clock.now());
    // Each action goes through `apply_action`, which settles playback and asks for a repaint every
    // time, so later actions see the effects of earlier ones.
    for (auto& action : actions)
        apply_action(app, ctx, std::move(action));
}

void frame_ui(App& app, host::Context& ctx) {
    // The maximised state is read once, before the snapshot, and the same value is used for the
    // whole frame.
    bool maximized = app.window->maximized();
    ActionList actions;
    {
        UiSnapshot snapshot = build_snapshot(app, maximized);
        ShellCtx shell{app.ui, snapshot, app.theme_colors, app.artwork_textures, actions, app.logo,
                       ctx,    0.0f,     app.window.get()};
        // The overlay flag is always false in compact mode, whatever is open.
        ui::draw_frame_layers(shell, overlay_open(app.ui) && !app.settings.compact_mode);
    }
    finish_frame(app, ctx, std::move(actions));
}

void on_exit(App& app) {
    // The agent server is stopped first, so no agent command reaches the state while it is being
    // saved.
    app.agent_server.reset();
    // The launcher progress is cleared only when it last showed something; the reset also keeps a
    // repeat call from clearing it again.
    if (app.taskbar.list && app.taskbar.last_kind != ProgressKind::None) {
        app.taskbar.list->clear_progress();
        app.taskbar.last_kind = ProgressKind::None;
        app.taskbar.last_completed = 0;
        app.taskbar.last_total = 0;
    }
    save_settings_and_session(app);
    std::error_code ec;
    // With the error-code overload, a missing file or a failed delete does not throw during exit.
    std::filesystem::remove(paths::hwnd_file(), ec);
}

} // namespace fenwa::app
