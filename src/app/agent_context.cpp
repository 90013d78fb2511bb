/*
 * Builds the read executor's context from the live App and runs reads through it. It turns a
 * write's outcome flags into follow-up work on the engine, queue, UI flags and saved files. It
 * resolves an album named by text into an album key by driving AlbumMatches through
 * next_matching_album, then choosing between one key, NotFound or a candidate list. The small
 * error helpers map library failures, bad queue indexes, failed starts and missing track ids to
 * the agent's error kinds.
 */
#include "app/agent_context.hpp"

#include "agent/dispatch/read_executor.hpp"
#include "app/app.hpp"
#include "app/open_paths.hpp"
#include "app/reconcile.hpp"
#include "app/save.hpp"
#include "app/scans.hpp"
#include "app/watch.hpp"
#include "db/lookup.hpp"
#include "eq/params.hpp"
#include "settings/settings.hpp"
#include "ui/theme/theme.hpp"
#include "util/log.hpp"
#include "util/unicode.hpp"
#include "visual/analyser_tap.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace fenwa::app {

namespace {

// A NaN or infinite value takes the fallback, since std::clamp would pass NaN through unchanged.
// For example, clamped_or(NaN, 0, 1, 0) gives 0 and clamped_or(1.5, 0, 1, 0) gives 1.
float clamped_or(float value, float low, float high, float fallback) {
    return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}

agent::dispatch::ReadContext read_context(App& app) {
    std::uint64_t position_ms = 0;
    // The position is read only while the engine has a current player; otherwise it stays 0.
    if (app.engine->has_current_player()) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(app.engine->position());
        // A negative count is reported as 0, so the cast to unsigned never wraps around.
        position_ms = ms.count() > 0 ? static_cast<std::uint64_t>(ms.count()) : 0;
    }
    // The context keeps this pointer and references into App, so it is only good while those
    // members stay as they are; run_agent_read uses it at once.
    const db::Track* now = app.now_playing ? &*app.now_playing : nullptr;
    // duration_ms is 0 when nothing is playing or the track's duration is unknown, and
    // player_running is set to true unconditionally.
    return agent::dispatch::ReadContext{
        .position_ms = position_ms,
        .duration_ms = now && now->duration_ms ? *now->duration_ms : 0,
        .now_playing = now,
        .library = app.db,
        .queue = app.queue,
        .settings = app.settings,
        .player_running = true,
        .playing = app.playing,
    };
}

// The settings the player takes over after an agent changed them.
void push_settings(App& app) {
    const Settings& s = app.settings;
    Engine& engine = *app.engine;
    // Mute wins over volume: a muted setting sends 0 whatever volume is stored, and a NaN volume
    // also falls back to 0.
    engine.set_volume(s.muted ? 0.0f : clamped_or(s.volume, 0.0f, 1.0f, 0.0f));
    std::optional<float> gain;
    // Replay gain takes the current track's gain only when the setting is on and a track is
    // loaded; otherwise an empty optional is passed.
    if (app.now_playing && s.replaygain)
        gain = app.now_playing->replaygain_track;
    engine.set_replaygain(gain);
    engine.gapless = s.gapless;
    engine.crossfade = std::chrono::milliseconds(settings::crossfade_ms(s));
    // Preamp is held to -6..12 dB with 0 as its fallback; max volume falls back to 1, unlike
    // volume's fallback of 0.
    engine.set_preamp(clamped_or(s.preamp_db, -6.0f, 12.0f, 0.0f));
    engine.set_max_volume(clamped_or(s.max_volume, 0.0f, 1.0f, 1.0f));
    engine.smart_crossfade = s.smart_crossfade;
    if (engine.eq) {
        engine.eq->enabled.store(s.eq_enabled, std::memory_order_relaxed);
        // Each band is clamped to ±12 dB, and a NaN band gain becomes 0.
        for (std::size_t band = 0; band < EqParams::BANDS; ++band)
            engine.eq->set_gain(band, clamped_or(s.eq_gains_db[band], -12.0f, 12.0f, 0.0f));
    }
    queue::set_shuffle(app.queue, s.shuffle, app.clock);
    app.queue.repeat = s.repeat;
    queue::set_smart_shuffle(app.queue, s.smart_shuffle, app.clock);
    if (app.analyser)
        app.analyser->enabled.store(s.visualiser, std::memory_order_relaxed);
    // Any theme other than "snow" is shown as "ice".
    app.theme_colors = ui::theme::colors_for(s.theme == "snow" ? "snow" : "ice",
                                             settings::accent_name(s));
    // Saving comes last, after every value has reached the engine and the queue.
    save_settings(app);
}

// Trimmed, "fallback" when that leaves nothing.
std::string_view named(std::string_view text, std::string_view fallback) {
    // A whitespace-only text such as "   " yields the fallback.
    std::string_view trimmed = util::trim(text);
    return trimmed.empty() ? fallback : trimmed;
}

} // namespace

// A fresh context is built for each call, so every read sees the state at that moment.
AgentResult<agent::Json> run_agent_read(App& app, const AgentCommand& command) {
    return agent::dispatch::execute_read(read_context(app), command);
}

AgentResult<agent::Json> player_status_reply(App& app) {
    return run_agent_read(app, AgentCommand{AgentCommand::PlayerStatus{}});
}

// The settings are pushed before the queue is re-read. The view and stats flags are set on every
// call, even when no effect flag is set.
void apply_agent_effects(App& app, agent::dispatch::WriteOutcome effects) {
    if (effects.settings_changed)
        push_settings(app);
    if (effects.queue_changed) {
        reload_queue_rows(app);
        // The old selection is cleared because the queue rows it referred to have just been
        // re-read.
        app.ui.selection.clear();
        save_settings_and_session(app);
        app.queue_rows_dirty = true;
    }
    app.view_rows_dirty = true;
    app.stats_dirty = true;
    if (effects.folders_changed)
        start_folder_watcher(app);
    if (effects.rescan_roots)
        start_scan(app, std::move(*effects.rescan_roots), false);
    if (effects.import_paths)
        open_paths(app, *effects.import_paths);
}

// The wanted names are lowercased once here, so each row comparison only has to lowercase the
// row's side. The album is not trimmed here; resolve_album trims it before passing it in.
AlbumMatches::AlbumMatches(std::span<const db::AlbumRow> rows, std::string_view album,
                           std::optional<std::string_view> artist)
    : rows(rows), album(util::to_lower(album)) {
    if (artist)
        this->artist = util::to_lower(*artist);
}

// The search resumes at m.next, and each call moves past the row it returns, so repeated calls
// yield each match once. After the rows run out, every call returns nullptr.
const db::AlbumRow* next_matching_album(AlbumMatches& m) {
    while (m.next < m.rows.size()) {
        const db::AlbumRow& row = m.rows[m.next++];
        // For example, a row album of " Blue " becomes "blue" and matches a wanted "BLUE". A row
        // with an empty album matches a request for "unknown album".
        if (util::to_lower(named(row.album, "Unknown album")) != m.album)
            continue;
        if (m.artist && util::to_lower(named(row.artist, "Unknown artist")) != *m.artist)
            continue;
        return &row;
    }
    return nullptr;
}

AgentResult<std::string> resolve_album(App& app, std::optional<std::string> album_key,
                                       std::optional<std::string> album,
                                       std::optional<std::string> artist) {
    // A non-empty key is returned without checking that the library holds it.
    if (album_key && !album_key->empty())
        return std::move(*album_key);
    // A missing album and a whitespace-only album are both rejected.
    std::string_view wanted = album ? util::trim(*album) : std::string_view();
    if (wanted.empty())
        return std::unexpected(AgentError::invalid_params("Pass album_key or album."));
    auto rows = db::list_albums(app.db);
    if (!rows)
        return std::unexpected(agent_db_error(std::move(rows.error())));
    std::optional<std::string_view> filter;
    // A whitespace-only artist means no artist filter is applied.
    if (artist && !util::trim(*artist).empty())
        filter = util::trim(*artist);

    // The matches span *rows, which stays alive until this function returns.
    AlbumMatches matches(*rows, wanted, filter);
    std::vector<const db::AlbumRow*> found;
    while (const db::AlbumRow* row = next_matching_album(matches))
        found.push_back(row);
    if (found.empty())
        return std::unexpected(AgentError::not_found("No album matched."));
    if (found.size() == 1)
        return found.front()->album_key;
    std::string list;
    // At most the first five matches are named, each as "artist — album", joined by "; ". For
    // example: "A — X; B — X".
    for (std::size_t i = 0; i < found.size() && i < 5; ++i) {
        if (i > 0)
            list += "; ";
        list += named(found[i]->artist, "Unknown artist");
        list += " \u2014 ";
        list += named(found[i]->album, "Unknown album");
    }
    return std::unexpected(AgentError::invalid_params(
        "Several albums match; pass album_key. Candidates: " + list + "."));
}

AgentError agent_db_error(AppError error) {
    // Every failure is logged before it is classified.
    FENWA_WARN(LOG_TARGET, "agent db", log::err(error));
    if (error.is_no_rows())
        return AgentError::not_found("That library item no longer exists.");
    return AgentError::internal("Fenwa Music couldn't read the library.");
}

AgentResult<void> queue_index_error(std::size_t length, std::size_t index) {
    // An index equal to the length is out of range; for example, with length 3, index 3 fails.
    if (index < length)
        return {};
    return std::unexpected(AgentError::not_found("Queue index is out of range."));
}

AgentResult<void> playback_start_error(bool started) {
    if (started)
        return {};
    return std::unexpected(AgentError::internal(
        "Fenwa Music couldn't start playback. Check the selected file and audio output."));
}

AgentResult<void> require_tracks_in_library(App& app, std::span<const db::TrackId> ids) {
    auto rows = db::tracks_by_ids(app.db, ids);
    if (!rows)
        return std::unexpected(agent_db_error(std::move(rows.error())));
    // Only the counts are compared, so a shortfall becomes one NotFound that does not say which id
    // is missing.
    if (rows->size() == ids.size())
        return {};
    return std::unexpected(
        AgentError::not_found("One or more tracks are no longer in the library."));
}

} // namespace fenwa::app
