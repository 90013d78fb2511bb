/*
 * Drives library scans from the application's side. start_scan either spawns a scan or merges
 * roots into a queue while one runs. drain_scan_events reads the scan's channel each frame and
 * updates the status. On Finished, Failed or a closed channel it runs after_scan. after_scan
 * starts the queued roots first and leaves imports and plays waiting; only with nothing queued
 * does it run playlist imports and then the pending play.
 */
#include "app/scans.hpp"

#include "app/app.hpp"
#include "app/playback.hpp"
#include "app/reconcile.hpp"
#include "app/save.hpp"
#include "app/view_state.hpp"
#include "db/lists.hpp"
#include "db/playlists.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <algorithm>

namespace fenwa::app {

namespace {

// Component by component, so "/a/b" sorts before "/a b".
bool path_less(const std::filesystem::path& a, const std::filesystem::path& b) {
    // Compares path elements rather than raw strings.
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end());
}

void finish_scan(App& app, const ScanSummary& s) {
    // Artwork failures are forgotten so the next draws try again.
    app.artwork_failed.clear();
    app.scan_status.reset();
    // Only changed existing songs need new group keys and album identity, via
    // refresh_after_rescan.
    if (s.updated != 0)
        app.rescan_refresh_pending = true;
    // A quiet scan stays silent only when nothing changed. Any change is reported, e.g. "Added 3 ·
    // updated 0 · removed 1 missing".
    if (s.added == 0 && s.updated == 0 && s.removed == 0) {
        if (!app.scan_quiet)
            notify(app, ui::ToastKind::Success, "Your library is already up to date");
    } else {
        notify(app, ui::ToastKind::Success,
               "Added " + std::to_string(s.added) + " \u00B7 updated " + std::to_string(s.updated) +
                   " \u00B7 removed " + std::to_string(s.removed) + " missing");
    }
    // Removed songs can leave stale selections and queue entries, so the queue is trimmed and the
    // new state is saved at once.
    if (s.removed != 0) {
        app.ui.selection.clear();
        reload_queue_rows(app);
        save_settings_and_session(app);
    }
    if (s.unreadable != 0)
        notify(app, ui::ToastKind::Error,
               std::to_string(s.unreadable) +
                   (s.unreadable == 1 ? " file or folder" : " files or folders") +
                   " could not be read; reconnect and rescan.");
    // Page rows and duplicate groups are re-read on the next reload pass.
    app.view_rows_dirty = true;
    app.duplicates_dirty = true;
}

void after_scan(App& app) {
    // Cleared first so the start_scan below spawns instead of queueing again.
    app.scan_events.reset();
    if (!app.queued_scan_roots.empty()) {
        auto roots = std::move(app.queued_scan_roots);
        // A moved-from vector is left in an unspecified state; clearing makes it surely empty.
        app.queued_scan_roots.clear();
        // Queued roots run as a non-quiet scan. Imports and plays stay pending until the last
        // queued scan ends.
        start_scan(app, std::move(roots), false);
        return;
    }
    auto imports = std::move(app.pending_playlist_imports);
    app.pending_playlist_imports.clear();
    for (auto& import : imports) {
        auto ids = track_ids_for_paths(app, import.paths);
        // Each playlist gets only the paths the library now holds. The success toast counts those
        // ids, not the requested paths.
        auto made = db::create_playlist_with_tracks(app.db, import.name, ids);
        if (!made) {
            notify(app, ui::ToastKind::Error, error::user_message(made.error()));
            continue;
        }
        // With several imports, the last one created is the page left shown.
        ui::navigate(app, View{View::Playlist{*made}});
        app.view_rows_dirty = true;
        notify(app, ui::ToastKind::Success,
               "Imported " + import.name + ": " + std::to_string(ids.size()) +
                   (ids.size() == 1 ? " song" : " songs"));
    }
    auto plays = std::move(app.pending_play_paths);
    app.pending_play_paths.clear();
    auto ids = track_ids_for_paths(app, plays);
    if (!ids.empty()) {
        // The first found song starts; the rest follow it in the queue.
        db::TrackId first = ids.front();
        if (auto played = play_tracks(app, std::move(ids), first); !played)
            notify(app, ui::ToastKind::Error, played.error());
    }
}

} // namespace

void start_scan(App& app, std::vector<std::filesystem::path> roots, bool quiet) {
    // While a scan runs, new roots join the queue, sorted and with repeats removed.
    if (app.scan_events) {
        for (auto& r : roots)
            app.queued_scan_roots.push_back(std::move(r));
        auto& q = app.queued_scan_roots;
        std::sort(q.begin(), q.end(), path_less);
        // std::unique only drops adjacent equal paths, which is why the sort comes first.
        q.erase(std::unique(q.begin(), q.end()), q.end());
        notify(app, ui::ToastKind::Info, "Music queued for the next scan");
        return;
    }
    app.scan_status = "Looking for music\u2026";
    app.scan_found = 0;
    app.scan_done = 0;
    app.scan_quiet = quiet;
    app.scan_started_at = app.clock.now();
    app.scan_events = app.scans->spawn(paths::library_db_file(), std::move(roots),
                                       app.settings.auto_remove_missing);
}

void rescan_all(App& app, bool quiet) {
    // A non-quiet rescan during a scan goes on to queue every root through start_scan.
    if (quiet && app.scan_events)
        return;
    auto roots = db::scan_roots(app.db);
    if (!roots) {
        notify(app, ui::ToastKind::Error, error::user_message(roots.error()));
        return;
    }
    if (roots->empty()) {
        if (!quiet)
            notify(app, ui::ToastKind::Info, "Add music files or a folder first.");
        return;
    }
    start_scan(app, std::move(*roots), quiet);
}

void drain_scan_events(App& app) {
    if (!app.scan_events)
        return;
    std::vector<ScanEvent> events;
    bool closed = false;
    // Takes every event ready now; the loop ends on the first empty or closed receive.
    for (;;) {
        auto event = app.scan_events->try_recv();
        if (!event) {
            // Only a closed channel counts as the scan's end; an empty one just means waiting for
            // the next frame.
            closed = event.error() == util::RecvError::Closed;
            break;
        }
        events.push_back(std::move(*event));
    }
    bool ended = false;
    for (auto& event : events) {
        if (auto* started = std::get_if<ScanEvent::Started>(&event.value)) {
            app.scan_found = started->total;
            app.scan_status = "Adding " + std::to_string(started->total) + " files\u2026";
        } else if (auto* progress = std::get_if<ScanEvent::Progress>(&event.value)) {
            app.scan_done = progress->done;
            auto name = progress->path.filename().string();
            // Shows "music" for a file name that is empty or not valid UTF-8.
            app.scan_status =
                "Adding " +
                (util::is_valid_utf8(name) && !name.empty() ? name : std::string("music"));
        } else if (auto* finished = std::get_if<ScanEvent::Finished>(&event.value)) {
            finish_scan(app, finished->summary);
            ended = true;
        } else if (auto* failed = std::get_if<ScanEvent::Failed>(&event.value)) {
            app.scan_status.reset();
            notify(app, ui::ToastKind::Error, failed->message);
            ended = true;
        }
        // Events after the end are dropped.
        if (ended)
            break;
    }
    if (!ended && closed) {
        // The scan thread went away without a last word; waiting longer would keep the scan
        // "running" for ever.
        FENWA_WARN(LOG_TARGET, "the library scan ended without a result");
        app.scan_status.reset();
        notify(app, ui::ToastKind::Error,
               "The library scan stopped unexpectedly. Please try again.");
        ended = true;
    }
    if (ended)
        after_scan(app);
}

// Looks up each path by its path key with one prepared statement.
std::vector<db::TrackId> track_ids_for_paths(App& app,
                                             const std::vector<std::filesystem::path>& paths) {
    std::vector<db::TrackId> ids;
    auto stmt = app.db.prepare("SELECT id FROM tracks WHERE path_key = ?1");
    // If the statement can't be prepared, no ids come back.
    if (!stmt)
        return ids;
    for (const auto& p : paths) {
        // Reset before each bind so the statement can run again.
        stmt->reset();
        // A path whose key can't be bound or whose step fails is skipped like a missing row.
        if (!stmt->bind_text(1, paths::path_key(p)))
            continue;
        auto has_row = stmt->step();
        if (has_row && *has_row)
            ids.push_back(stmt->row().int64(0));
    }
    return ids;
}

} // namespace fenwa::app
