/*
 * Rebuilds the lists the UI draws from by reading the library again. refresh_library reads the
 * summary lists, picks the shown page's rows through view_rows, brings the now-playing song up to
 * date, and reloads the inspector's row. Every query failure goes through one shared `failed`
 * flag, so a whole refresh gives at most one notice. The refresh also sets the queue, statistics
 * and health flags, which reload_dirty_lists serves later.
 */
#include "app/refresh.hpp"

#include "app/app.hpp"
#include "app/reconcile.hpp"
#include "app/search_rows.hpp"
#include "app/view_state.hpp"
#include "db/lists.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "db/search_queries.hpp"
#include "db/stats.hpp"
#include "paths/paths.hpp"
#include "search/album_key.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <unordered_set>

namespace fenwa::app {

namespace {

// Row cap for the recent, recently added and most played pages.
constexpr std::uint32_t HISTORY_LIMIT = 200;

// Joins the songs of every watched folder, in folder order.
std::vector<db::Track> folder_rows(App& app, bool& failed) {
    std::vector<db::Track> rows;
    // A song reached through more than one folder is kept once, at its first place.
    std::unordered_set<db::TrackId> seen;
    for (const auto& folder : app.folders) {
        auto found = db::tracks_for_folder(app.db, folder.path);
        if (!found) {
            // One unreadable folder is logged and skipped, and the others are still read; `failed`
            // still makes the refresh report the library unreadable.
            FENWA_WARN(LOG_TARGET, "folder query failed", log::err(found.error()),
                       log::display("path", folder.path.string()));
            failed = true;
            continue;
        }
        for (auto& t : *found)
            if (seen.insert(t.id).second)
                rows.push_back(std::move(t));
    }
    return rows;
}

// Picks the query for the page shown. The summary pages list every song, and the detail pages list
// the songs of their artist, album, genre or playlist.
std::vector<db::Track> view_rows(App& app, bool& failed) {
    const View& view = app.ui.view;
    auto all_songs = [&] {
        return take_query_result("list_tracks", db::list_tracks(app.db, app.ui.sort, false),
                                 failed);
    };
    if (view.is<View::Songs>() || view.is<View::Artists>() || view.is<View::Albums>() ||
        view.is<View::Playlists>() || view.is<View::Genres>())
        return all_songs();
    if (view.is<View::Recent>())
        return take_query_result("list_recent", db::list_recent(app.db, HISTORY_LIMIT), failed);
    if (view.is<View::Favorites>())
        return take_query_result("list_favorites", db::list_favorites(app.db), failed);
    if (view.is<View::RecentlyAdded>())
        return take_query_result("list_recently_added",
                                 db::list_recently_added(app.db, HISTORY_LIMIT), failed);
    if (view.is<View::MostPlayed>())
        return take_query_result("list_most_played", db::list_most_played(app.db, HISTORY_LIMIT),
                                 failed);
    if (view.is<View::Queue>())
        return take_query_result("tracks_by_ids", db::tracks_by_ids(app.db, app.queue.ids), failed);
    if (view.is<View::Folders>())
        return folder_rows(app, failed);
    // The duplicates page keeps its groups in `app.duplicates` and has no song rows, so its dirty
    // flag is cleared here as well.
    if (view.is<View::Duplicates>()) {
        app.duplicates = take_duplicates_result(db::list_duplicates(app.db), failed);
        app.duplicates_dirty = false;
        return {};
    }
    if (auto* a = view.get_if<View::Artist>())
        return take_query_result("tracks_for_artist", db::tracks_for_artist(app.db, a->name),
                                 failed);
    if (auto* b = view.get_if<View::Album>())
        return take_query_result("tracks_for_album", db::tracks_for_album(app.db, b->key), failed);
    if (auto* g = view.get_if<View::Genre>())
        return take_query_result("tracks_for_genre", db::tracks_for_genre(app.db, g->name), failed);
    // A playlist's songs go to `playlist_tracks` and not to the page rows, which stay empty.
    if (auto* p = view.get_if<View::Playlist>()) {
        app.playlist_tracks =
            take_query_result("playlist_tracks", db::playlist_tracks(app.db, p->id), failed);
        return {};
    }
    if (view.is<View::Search>()) {
        auto text = util::trim(app.ui.search_text);
        // Blank or whitespace-only search text shows the whole library instead of searching.
        if (text.empty())
            return all_songs();
        request_search_rows(app, std::string(text));
        // Returns whatever `app.tracks` holds after the request, so the assignment in
        // refresh_library keeps those rows.
        return app.tracks;
    }
    // The settings, AI-integration and download pages list no songs.
    return {};
}

// Trimmed text, or `fallback` when nothing is left, so "  " and "" both compare as the fallback.
std::string shown_or(std::string_view text, std::string_view fallback) {
    auto t = util::trim(text);
    return std::string(t.empty() ? fallback : t);
}

// Compares only what the player shows: title (falling back to the file stem), artist, album,
// artwork and duration. Other column changes don't count.
bool shown_details_differ(const db::Track& a, const db::Track& b) {
    auto title = [](const db::Track& t) {
        auto s = util::trim(t.title);
        return s.empty() ? paths::file_stem_string(t.path) : std::string(s);
    };
    return title(a) != title(b) ||
           shown_or(a.artist, db::UNKNOWN_ARTIST) != shown_or(b.artist, db::UNKNOWN_ARTIST) ||
           shown_or(a.album, db::UNKNOWN_ALBUM) != shown_or(b.album, db::UNKNOWN_ALBUM) ||
           a.artwork_hash != b.artwork_hash || a.duration_ms != b.duration_ms;
}

// Brings the playing song's record up to date with its library row.
void refresh_now_playing(App& app) {
    if (!app.now_playing)
        return;
    auto row = db::track_by_id(app.db, app.now_playing->id);
    // A failed read leaves the playing song untouched.
    if (!row)
        return;
    // The read worked but found no row: the song was removed, so playback stops and nothing is
    // marked as playing.
    if (!*row) {
        app.engine->stop();
        app.playing = false;
        app.now_playing.reset();
        return;
    }
    db::Track fresh = std::move(**row);
    if (shown_details_differ(*app.now_playing, fresh)) {
        // Clearing these marks the media controls' and tray's shown details as out of date.
        app.media_shown.reset();
        app.tray.shown.reset();
    }
    bool key_changed = fresh.album_key != app.now_playing->album_key;
    // The key is copied before `fresh` is moved into `now_playing`.
    std::string key = fresh.album_key;
    app.now_playing = std::move(fresh);
    if (key_changed) {
        std::optional<std::string> k;
        // A key without an album goes to the engine as no key at all.
        if (search::album_key_has_album(key))
            k = key;
        if (auto set = app.engine->set_current_album_key(std::move(k)); !set)
            FENWA_WARN(LOG_TARGET, "couldn't refresh album identity after rescan",
                       log::err(set.error()));
    }
}

} // namespace

// Set first so the queue rows are always read again after a library refresh. In reload_dirty_lists
// that happens in the same pass, right after this call.
void refresh_library(App& app) {
    bool failed = false;
    app.queue_rows_dirty = true;
    app.ui.view_cache.reset();

    app.folders = take_query_result("list_folders", db::list_folders(app.db), failed);
    app.playlists = take_query_result("list_playlists", db::list_playlists(app.db), failed);
    app.albums = take_query_result("list_albums", db::list_albums(app.db), failed);
    app.artists = take_query_result("list_artists", db::list_artists(app.db), failed);
    app.genres = take_query_result("list_genres", db::list_genres(app.db), failed);

    std::vector<db::Track> rows = view_rows(app, failed);
    // Only the Songs page is flipped here for a descending sort.
    if (app.ui.sort_desc && app.ui.view.is<View::Songs>())
        std::reverse(rows.begin(), rows.end());
    app.tracks = std::move(rows);
    // Rows of a playlist no longer shown are dropped.
    if (!app.ui.view.is<View::Playlist>())
        app.playlist_tracks.clear();

    app.view_rows_dirty = false;
    // These lists are not read here; the flags make reload_dirty_lists read them.
    app.stats_dirty = true;
    app.health_dirty = true;

    refresh_now_playing(app);
    if (app.ui.inspector_track)
        app.ui.inspector_row = load_track(app.db, *app.ui.inspector_track);

    // A clean refresh resets the notice flag, so the next failure shows the notice again.
    if (failed)
        toast_library_unreadable(app);
    else
        app.library_notice_shown = false;
}

} // namespace fenwa::app
