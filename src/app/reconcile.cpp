/*
 * Keeps the play queue and the current song in line with the library after tracks are removed or
 * the library changes. Each entry point first calls tick_playback, then notes the upcoming or
 * current track before editing the queue. Afterwards it can tell whether the engine must restart
 * or move to another song.
 */
#include "app/reconcile.hpp"

#include "app/app.hpp"
#include "app/playback.hpp"
#include "app/save.hpp"
#include "app/view_state.hpp"
#include "db/lookup.hpp"

#include <algorithm>
#include <unordered_set>

namespace fenwa::app {

namespace {

// Restarts the current song where it is when the next song changed while a gapless one is
// already appended, so that the right one is prepared.
void restart_if_upcoming_changed(App& app, const std::optional<db::TrackId>& before) {
    if (upcoming_track_id(app.queue) != before && app.engine->gapless_queued())
        seek_to(app, app.engine->has_current_player() ? app.engine->position()
                                                      : std::chrono::nanoseconds(0));
}

} // namespace

// Queue entries whose ids are not in rows are dropped. The now-playing song is stopped only when a
// fresh lookup confirms it is gone. A lookup error, or a song that exists but is missing from
// rows, leaves playback running.
void retain_queue_in_library(App& app, const std::vector<db::Track>& rows) {
    tick_playback(app);
    std::unordered_set<db::TrackId> keep;
    for (const auto& r : rows)
        keep.insert(r.id);
    auto before = upcoming_track_id(app.queue);
    queue::retain_ids(app.queue, keep);
    if (app.now_playing && !keep.contains(app.now_playing->id)) {
        auto row = db::track_by_id(app.db, app.now_playing->id);
        if (row && !*row) {
            app.engine->stop();
            app.now_playing.reset();
            app.playing = false;
        }
    }
    restart_if_upcoming_changed(app, before);
}

// When the lookup fails, the queue is left as it is rather than trimmed against no rows.
void reload_queue_rows(App& app) {
    auto rows = db::tracks_by_ids(app.db, app.queue.ids);
    if (!rows)
        return;
    retain_queue_in_library(app, *rows);
}

// Removes every queue entry holding id, erasing the matching group key first when group_keys
// reaches that far, and every matching row. A track queued twice and shown once gives {2, 1}.
std::pair<std::size_t, std::size_t> remove_track_from_queue(App& app, std::vector<db::Track>& rows,
                                                            db::TrackId id) {
    std::size_t entries = 0;
    for (;;) {
        auto it = std::find(app.queue.ids.begin(), app.queue.ids.end(), id);
        if (it == app.queue.ids.end())
            break;
        auto position = static_cast<std::size_t>(it - app.queue.ids.begin());
        if (position < app.queue.group_keys.size())
            app.queue.group_keys.erase(app.queue.group_keys.begin() +
                                       static_cast<std::ptrdiff_t>(position));
        queue::remove_at(app.queue, position);
        ++entries;
    }
    std::size_t removed_rows = std::erase_if(rows, [&](const db::Track& t) { return t.id == id; });
    return {entries, removed_rows};
}

// The current id is read before removal so the code can tell whether the playing song went. If it
// did, playback moves to whatever valid_current now gives, or stops when there is none. The
// selection is cleared even when nothing matched.
void forget_track(App& app, db::TrackId id) {
    tick_playback(app);
    std::optional<db::TrackId> current_id;
    if (auto play = queue::valid_current(app.queue))
        current_id = queue::id_at_play(app.queue, *play);
    auto [entries, rows] = remove_track_from_queue(app, app.queue_rows, id);
    app.ui.selection.clear();
    if (entries == 0 && rows == 0)
        return;
    if (current_id == id) {
        std::optional<db::TrackId> next;
        if (auto play = queue::valid_current(app.queue))
            next = queue::id_at_play(app.queue, *play);
        if (next) {
            if (auto played = play_track(app, *next); !played)
                notify(app, ui::ToastKind::Error, played.error());
        } else {
            app.engine->stop();
            app.playing = false;
            app.now_playing.reset();
        }
    }
    app.queue_rows_dirty = true;
    save_settings_and_session(app);
}

std::vector<db::DuplicateGroup>
take_duplicates_result(Result<std::vector<db::DuplicateGroup>> result, bool& failed) {
    return take_query_result("list_duplicates", std::move(result), failed);
}

// library_notice_shown limits the notice to one showing; later calls do nothing while the flag
// stays set.
void toast_library_unreadable(App& app) {
    if (app.library_notice_shown)
        return;
    app.library_notice_shown = true;
    notify(app, ui::ToastKind::Error, std::string(LIBRARY_UNREADABLE_NOTICE));
}

} // namespace fenwa::app
