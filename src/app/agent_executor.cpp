/*
 * Carries out one agent command on the live App. execute_agent_command first checks the
 * destructive guard against the tool table, advances playback, then visits the command's variant
 * with Executor. Executor's own overloads handle transport, queue, collection, library-removal and
 * window commands through apply_action, play_track(s) and the queue functions the UI uses. Every
 * other kind reaches the template overload: kinds listed in is_read go to run_agent_read, and all
 * others go to execute_write, whose effects are then applied. Most playback replies end with a
 * fresh player_status answer, so the agent sees the state its change left.
 */
#include "app/agent_executor.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/dispatch/parser.hpp"
#include "agent/dispatch/write_executor.hpp"
#include "agent/tools/tools.hpp"
#include "app/agent_context.hpp"
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/playback.hpp"
#include "app/reconcile.hpp"
#include "app/save.hpp"
#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "db/search_queries.hpp"
#include "db/track_writes.hpp"
#include "util/log.hpp"

#include <algorithm>
#include <type_traits>

namespace fenwa::app {

namespace {

using Cmd = AgentCommand;
using agent::Json;
using Reply = AgentResult<Json>;

// The user-facing message of the App error becomes the text of an Internal error.
AgentError from_app_error(const AppError& error) {
    return AgentError::internal(error::user_message(error));
}

AgentError empty_queue_error() {
    return AgentError::not_found("The queue is empty.");
}
AgentError unknown_duration_error() {
    return AgentError::invalid_params("This track has no known duration. Pass position_ms.");
}
AgentError no_song_at_index() {
    return AgentError::not_found("No song at that queue index.");
}

// The tool is found by its name in the table; a name the table lacks counts as not destructive.
bool destructive(const AgentCommand& command) {
    std::string_view name = agent::dispatch::tool_name(command);
    auto spec = std::ranges::find(agent::tools::TOOLS, name, &ToolSpec::name);
    return spec != agent::tools::TOOLS.end() && spec->destructive;
}

// True when T is the same type as at least one of Ts.
template <class T, class... Ts> constexpr bool one_of = (std::is_same_v<T, Ts> || ...);

// The kinds the read executor answers from the live state.
template <class T>
constexpr bool is_read =
    one_of<T, Cmd::PlayerStatus, Cmd::PlayerListDevices, Cmd::QueueGet, Cmd::LibrarySearch,
           Cmd::LibraryGetTrack, Cmd::LibraryListTracks, Cmd::LibraryListAlbums,
           Cmd::LibraryListArtists, Cmd::LibraryListGenres, Cmd::LibraryAlbumTracks,
           Cmd::LibraryArtistTracks, Cmd::LibraryGenreTracks, Cmd::LibraryStats,
           Cmd::LibraryDuplicates, Cmd::LibraryFolders, Cmd::PlaylistList, Cmd::PlaylistGet,
           Cmd::AppInfo, Cmd::AppGetSettings>;

// Holds references to the App and host context for a single visit; each overload returns that
// command's reply.
struct Executor {
    App& app;
    host::Context& ctx;

    Reply status() { return player_status_reply(app); }

    // Status after a start, or the start's sentence as the error.
    Reply status_after(PlayResult started) {
        // A failed start's own message becomes the Internal error text.
        if (!started)
            return std::unexpected(AgentError::internal(std::move(started.error())));
        return status();
    }

    // Used after actions that may or may not have started playback: it gives an Internal error
    // unless app.playing is now true.
    Reply status_if_playing() {
        if (auto checked = playback_start_error(app.playing); !checked)
            return std::unexpected(checked.error());
        return status();
    }

    // Replaces the queue with the rows' songs and plays the first.
    Reply play_rows(Result<std::vector<db::Track>> rows, AgentError none) {
        if (!rows)
            return std::unexpected(agent_db_error(std::move(rows.error())));
        // An empty result gives the caller's own error, so each collection can phrase "nothing to
        // play" in its own words.
        if (rows->empty())
            return std::unexpected(std::move(none));
        std::vector<db::TrackId> ids;
        ids.reserve(rows->size());
        for (const db::Track& t : *rows)
            ids.push_back(t.id);
        // The first row's track is the one that starts.
        db::TrackId first = ids.front();
        return status_after(play_tracks(app, std::move(ids), first));
    }

    // --- Transport ---
    Reply operator()(Cmd::PlayerPlay) {
        // Four cases: already playing just reports status; paused with a loaded track resumes. If
        // resume fails, it falls through to starting from the queue.
        if (app.now_playing) {
            if (app.playing)
                return status();
            if (app.engine->resume()) {
                app.playing = true;
                return status();
            }
        }
        std::optional<db::TrackId> id;
        // The queue's valid current entry is tried first, then index 0; an empty queue ends in
        // NotFound.
        if (auto current = queue::valid_current(app.queue))
            id = queue::id_at_play(app.queue, *current);
        if (!id)
            id = queue::jump_to(app.queue, 0);
        if (!id)
            return std::unexpected(empty_queue_error());
        return status_after(play_track(app, *id));
    }
    Reply operator()(Cmd::PlayerPause) {
        // playing is set to false whether or not the engine was playing.
        app.engine->pause();
        app.playing = false;
        return status();
    }
    Reply operator()(Cmd::PlayerStop) {
        app.engine->stop();
        app.playing = false;
        return status();
    }
    Reply step(Action action) {
        apply_action(app, ctx, std::move(action));
        // When the step left no track loaded but the queue has a valid current entry, the step is
        // checked for a successful start; otherwise the plain status is reported.
        if (!app.now_playing && queue::valid_current(app.queue))
            return status_if_playing();
        return status();
    }
    Reply operator()(Cmd::PlayerNext) { return step(Action{Action::Next{}}); }
    Reply operator()(Cmd::PlayerPrevious) { return step(Action{Action::Previous{}}); }

    // A fraction wins over milliseconds; both become durations without overflow.
    Reply operator()(Cmd::PlayerSeek c) {
        std::chrono::nanoseconds target;
        if (c.fraction) {
            // A fraction needs a known duration to scale; without one the agent is asked for
            // position_ms instead.
            if (!app.now_playing || !app.now_playing->duration_ms)
                return std::unexpected(unknown_duration_error());
            // A NaN or infinite fraction becomes 0, and others are clamped to 0..1. For example,
            // 0.5 of a 240000 ms track gives 0.5 × 240 = 120 seconds.
            double fraction = std::isfinite(*c.fraction) ? std::clamp(*c.fraction, 0.0f, 1.0f) : 0.0;
            target = duration_from_seconds(fraction *
                                           (static_cast<double>(*app.now_playing->duration_ms) /
                                            1000.0));
        } else if (c.position_ms) {
            // A negative position_ms becomes 0 before the cast to unsigned.
            target = duration_from_ms(static_cast<std::uint64_t>(std::max<std::int64_t>(*c.position_ms, 0)));
        } else {
            return std::unexpected(AgentError::invalid_params("Pass position_ms or fraction."));
        }
        if (auto sought = app.engine->seek(target); !sought)
            return std::unexpected(from_app_error(sought.error()));
        // A successful seek resets the seek-failure count.
        app.seek_failures = 0;
        return status();
    }

    Reply operator()(Cmd::PlayerSetDevice c) {
        // A named device is first checked against the current device list; an absent name skips
        // this check.
        if (c.name && output_device_missing(app, *c.name))
            return std::unexpected(AgentError::not_found(
                "That audio output is no longer available. Try Default or reconnect the device."));
        // On a failed switch, playback is marked stopped and the setting is left unchanged.
        if (auto switched = app.engine->switch_output_device(c.name); !switched) {
            app.playing = false;
            FENWA_WARN(LOG_TARGET, "agent audio output change failed",
                       log::err(switched.error()));
            return std::unexpected(AgentError::internal(
                "Fenwa Music couldn't open that audio output. Try Default or reconnect the "
                "device."));
        }
        // The setting is stored and saved only after the switch succeeded.
        app.settings.output_device = c.name;
        save_settings(app);
        return Json{{"device", c.name ? Json(*c.name) : Json(nullptr)}};
    }

    Reply operator()(Cmd::PlayerSleepTimer c) {
        // The minutes are passed on as given, and the reply echoes them, or null when absent.
        apply_action(app, ctx, Action{Action::SetSleepTimer{c.minutes}});
        return Json{{"minutes", c.minutes ? Json(*c.minutes) : Json(nullptr)}};
    }

    // --- Queue ---
    Reply operator()(Cmd::QueuePlayTracks c) {
        // An empty list is rejected before any library query.
        if (c.track_ids.empty())
            return std::unexpected(AgentError::invalid_params("track_ids is empty."));
        if (auto present = require_tracks_in_library(app, c.track_ids); !present)
            return std::unexpected(present.error());
        // The start defaults to the first id, and an explicit start_id must be one of the ids.
        db::TrackId start = c.start_id.value_or(c.track_ids.front());
        if (std::ranges::find(c.track_ids, start) == c.track_ids.end())
            return std::unexpected(AgentError::invalid_params("start_id must be in track_ids."));
        return status_after(play_tracks(app, std::move(c.track_ids), start));
    }
    Reply operator()(Cmd::QueueAdd c) {
        if (auto present = require_tracks_in_library(app, c.track_ids); !present)
            return std::unexpected(present.error());
        // With a current entry, inserting each id as play-next in reverse keeps the given order
        // after it. For example, [a, b, c] is inserted as c, then b, then a, giving a, b, c.
        // Without a current entry, play_next is ignored and the ids are appended.
        if (c.play_next && queue::valid_current(app.queue)) {
            for (auto it = c.track_ids.rbegin(); it != c.track_ids.rend(); ++it)
                apply_action(app, ctx, Action{Action::PlayNext{*it}});
        } else {
            apply_action(app, ctx, Action{Action::EnqueueTracks{std::move(c.track_ids)}});
        }
        return Json{{"queue_len", app.queue.ids.size()}};
    }
    Reply operator()(Cmd::QueueRemove c) {
        if (auto in_range = queue_index_error(app.queue.ids.size(), c.index); !in_range)
            return std::unexpected(in_range.error());
        apply_action(app, ctx, Action{Action::RemoveQueueItem{c.index}});
        return Json{{"queue_len", app.queue.ids.size()}};
    }
    Reply operator()(Cmd::QueueMove c) {
        // Both indexes are checked before anything changes, so a bad `to` leaves the queue
        // untouched.
        for (std::size_t index : {c.from, c.to})
            if (auto in_range = queue_index_error(app.queue.ids.size(), index); !in_range)
                return std::unexpected(in_range.error());
        apply_action(app, ctx, Action{Action::MoveQueueItem{c.from, c.to}});
        return Json{{"from", c.from}, {"to", c.to}};
    }
    Reply operator()(Cmd::QueueJump c) {
        if (auto in_range = queue_index_error(app.queue.ids.size(), c.index); !in_range)
            return std::unexpected(in_range.error());
        // jump_to can still yield nothing for an in-range index, which gets its own NotFound.
        auto id = queue::jump_to(app.queue, c.index);
        if (!id)
            return std::unexpected(no_song_at_index());
        app.queue_rows_dirty = true;
        return status_after(play_track(app, *id));
    }
    Reply operator()(Cmd::QueueClear) {
        apply_action(app, ctx, Action{Action::ClearQueue{}});
        // The length is reported as 0 directly, without reading the queue.
        return Json{{"queue_len", 0}};
    }

    // --- Playing collections ---
    Reply operator()(Cmd::PlayAlbum c) {
        // The album key is resolved first, so ambiguous or unknown names fail before any tracks
        // are read.
        auto key = resolve_album(app, std::move(c.album_key), std::move(c.album),
                                 std::move(c.artist));
        if (!key)
            return std::unexpected(key.error());
        return play_rows(db::tracks_for_album(app.db, *key),
                         AgentError::not_found("That album has no playable tracks."));
    }
    Reply operator()(Cmd::PlayArtist c) {
        return play_rows(db::tracks_for_artist(app.db, c.artist),
                         AgentError::not_found("No tracks for that artist."));
    }
    Reply operator()(Cmd::PlayGenre c) {
        return play_rows(db::tracks_for_genre(app.db, c.genre),
                         AgentError::not_found("No tracks in that genre."));
    }
    Reply operator()(Cmd::PlayPlaylist c) {
        return play_rows(db::playlist_tracks(app.db, c.id),
                         AgentError::not_found("That playlist is empty."));
    }
    Reply operator()(Cmd::PlaySearch c) {
        // The tool's own bounds hold whoever built the command: 0 is the default, at most 100.
        const std::uint32_t limit = agent::dispatch::page_limit(
            c.limit, agent::dispatch::DEFAULT_SEARCH_LIMIT, agent::dispatch::MAX_SEARCH_LIMIT);
        auto rows = db::search_tracks(app.db, c.query, limit);
        // Without shuffle, and also on a failed or empty search, play_rows plays the results in
        // order and reports any error.
        if (!c.shuffle || !rows || rows->empty())
            return play_rows(std::move(rows), AgentError::not_found("Nothing matched that search."));
        std::vector<db::TrackId> ids;
        for (const db::Track& t : *rows)
            ids.push_back(t.id);
        // With shuffle, the found ids go to the same shuffle action the UI uses; success is judged
        // by whether playback is running afterwards.
        apply_action(app, ctx, Action{Action::ShuffleTracks{std::move(ids)}});
        return status_if_playing();
    }
    Reply operator()(Cmd::ShuffleLibrary) {
        apply_action(app, ctx, Action{Action::ShuffleLibrary{}});
        return status_if_playing();
    }

    // --- Library ---
    Reply operator()(Cmd::LibraryRemoveTrack c) {
        // The row is deleted first; the in-memory cleanup runs only when the delete succeeded.
        if (auto done = db::delete_track(app.db, c.id); !done)
            return std::unexpected(agent_db_error(std::move(done.error())));
        forget_track(app, c.id);
        app.view_rows_dirty = true;
        app.duplicates_dirty = true;
        // The inspector is closed if it was showing the removed track.
        if (app.ui.inspector_track == c.id) {
            app.ui.inspector_track.reset();
            app.ui.inspector_row.reset();
        }
        return Json{{"removed", c.id}};
    }
    Reply operator()(Cmd::LibraryClearMissing) {
        auto removed = db::delete_missing_tracks(app.db);
        if (!removed)
            return std::unexpected(agent_db_error(std::move(removed.error())));
        // The queue is re-read, since it may have held tracks that were just deleted, and the
        // session is saved to match.
        reload_queue_rows(app);
        app.ui.selection.clear();
        app.view_rows_dirty = true;
        app.queue_rows_dirty = true;
        app.duplicates_dirty = true;
        save_settings_and_session(app);
        return Json{{"removed", *removed}};
    }

    // --- Window ---
    Reply operator()(Cmd::AppShowWindow) {
        // The window is shown before focus is asked for.
        app.window->set_visible(true);
        app.window->focus();
        return Json{{"shown", true}};
    }
    Reply operator()(Cmd::AppQuit) {
        // Quitting goes through the same action as the UI, and the reply is still returned from
        // this call.
        apply_action(app, ctx, Action{Action::Quit{}});
        return Json{{"quit", true}};
    }

    // --- Reads and writes ---
    template <class Other> Reply operator()(Other command) {
        // The branch is chosen at compile time for each kind; a read is wrapped back into an
        // AgentCommand.
        if constexpr (is_read<Other>) {
            return run_agent_read(app, AgentCommand{std::move(command)});
        } else {
            auto written = agent::dispatch::execute_write(app.db, app.queue, app.settings,
                                                          AgentCommand{std::move(command)});
            if (!written)
                return std::unexpected(written.error());
            // The value is taken out first, because the whole outcome is then moved into
            // apply_agent_effects.
            Json value = std::move(written->value);
            apply_agent_effects(app, std::move(*written));
            return value;
        }
    }
};

} // namespace

bool output_device_missing(App& app, const std::string& name) {
    // The App's audio backend is used when one is set; otherwise the default listing is used.
    auto names = app.audio_backend ? engine::output_device_names(*app.audio_backend)
                                   : engine::output_device_names();
    return std::ranges::find(names, name) == names.end();
}

AgentResult<Json> execute_agent_command(App& app, host::Context& ctx, AgentCommand command) {
    // The guard comes before anything moves, the playback tick included.
    if (destructive(command) && !app.settings.agent_allow_destructive)
        return std::unexpected(AgentError::destructive_disabled());
    tick_playback(app);
    // The variant is moved into the visit, so each overload takes its alternative by value.
    return std::visit(Executor{app, ctx}, std::move(command.value));
}

} // namespace fenwa::app
