/*
 * Serves, once per frame, the reload flags that actions and events set, each with its own reader
 * that clears its flag. The order in reload_dirty_lists matters: refresh_library runs first and
 * sets the queue, statistics and health flags, which the later steps serve in the same call.
 * Health figures and duplicate groups wait until their page is shown. The command palette's song
 * search runs only when its text changes.
 */
#include "app/reloads.hpp"

#include "app/app.hpp"
#include "app/playback.hpp"
#include "app/reconcile.hpp"
#include "app/refresh.hpp"
#include "artwork/artwork.hpp"
#include "db/lookup.hpp"
#include "db/search_queries.hpp"
#include "db/stats.hpp"
#include "search/album_key.hpp"

namespace fenwa::app {

namespace {

void reload_queue_rows_now(App& app) {
    bool failed = false;
    auto rows = db::tracks_by_ids(app.db, app.queue.ids);
    // The queue is trimmed to the rows found only when the read worked. A failed read leaves the
    // queue ids alone but empties `queue_rows`.
    if (rows)
        retain_queue_in_library(app, *rows);
    app.queue_rows = take_query_result("tracks_by_ids", std::move(rows), failed);
    app.queue_rows_dirty = false;
    if (app.ui.view.is<View::Queue>()) {
        // The queue page shows the queue rows themselves, so its page rows and cache follow.
        app.tracks = app.queue_rows;
        app.ui.view_cache.reset();
    }
    if (failed)
        toast_library_unreadable(app);
}

void refresh_after_rescan(App& app) {
    app.rescan_refresh_pending = false;
    // Group keys are rebuilt for every queue id.
    queue::set_group_keys(app.queue, group_keys_for_ids(app.db, app.queue.ids));
    // The album key is pushed only when a song is active and the current player has something
    // queued.
    if (!app.engine->track_active() || app.engine->current_player_queued() == 0)
        return;
    std::optional<std::string> key;
    if (app.now_playing && search::album_key_has_album(app.now_playing->album_key))
        key = app.now_playing->album_key;
    if (auto set = app.engine->set_current_album_key(std::move(key)); !set)
        FENWA_WARN(LOG_TARGET, "couldn't refresh prepared audio after rescan",
                   log::err(set.error()));
}

void reload_stats(App& app) {
    if (auto stats = db::library_stats(app.db)) {
        app.stats = *stats;
    } else {
        FENWA_WARN(LOG_TARGET, "library statistics query failed", log::err(stats.error()));
        // On failure the old statistics stay, and the dirty flag is still cleared, so the query is
        // not retried every frame.
        toast_library_unreadable(app);
    }
    app.stats_dirty = false;
}

void reload_health(App& app) {
    if (auto count = db::count_duplicate_groups(app.db)) {
        app.duplicate_count = *count;
    } else {
        FENWA_WARN(LOG_TARGET, "duplicate statistics query failed", log::err(count.error()));
        toast_library_unreadable(app);
    }
    app.artwork_cache_bytes = artwork::cache_size();
    app.health_dirty = false;
}

void reload_duplicates(App& app) {
    bool failed = false;
    app.duplicates = take_duplicates_result(db::list_duplicates(app.db), failed);
    app.duplicates_dirty = false;
    if (failed)
        toast_library_unreadable(app);
}

} // namespace

void reload_dirty_lists(App& app) {
    if (app.view_rows_dirty)
        refresh_library(app);
    if (app.queue_rows_dirty)
        reload_queue_rows_now(app);
    if (app.rescan_refresh_pending)
        refresh_after_rescan(app);
    if (app.stats_dirty)
        reload_stats(app);
    // Health stays dirty until the Settings page is shown.
    if (app.health_dirty && app.ui.view.is<View::Settings>())
        reload_health(app);
    if (app.duplicates_dirty && app.ui.view.is<View::Duplicates>())
        reload_duplicates(app);
    // Drops a leftover inspector row once no song is inspected.
    if (!app.ui.inspector_track && app.ui.inspector_row)
        app.ui.inspector_row.reset();
}

void search_palette_songs(App& app) {
    if (!app.ui.palette_open) {
        app.last_palette_query.clear();
        app.palette_results.clear();
        return;
    }
    if (app.ui.palette_query == app.last_palette_query)
        return;
    // Recorded before the search, so a failed search is not retried until the text changes; its
    // results are cleared.
    app.last_palette_query = app.ui.palette_query;
    auto rows = db::search_tracks(app.db, app.last_palette_query, PALETTE_SONG_LIMIT);
    if (rows)
        app.palette_results = std::move(*rows);
    else
        app.palette_results.clear();
}

} // namespace fenwa::app
