/*
 * Keeps the library in step with the music folders. `start_folder_watcher` sets up the watcher and
 * its event channel, which `rescan_on_file_changes` then reads on each call. Bursts of events are
 * debounced into one scan of all folders, once events go quiet. With `auto_remove_missing`, a
 * quiet full rescan also runs once per PERIODIC_RESCAN since the last scan began.
 */
#include "app/watch.hpp"

#include "app/app.hpp"
#include "app/scans.hpp"
#include "app/view_state.hpp"
#include "db/lists.hpp"

namespace fenwa::app {

namespace {

// A rescan waits until no event has arrived for more than this.
constexpr auto QUIET_BEFORE_RESCAN = std::chrono::seconds(2);
constexpr auto PERIODIC_RESCAN = std::chrono::seconds(300);

} // namespace

void start_folder_watcher(App& app) {
    if (!app.settings.watch_folders) {
        // Dropping both means `rescan_on_file_changes` sees no further events.
        app.folder_watcher.reset();
        app.watch_events.reset();
        return;
    }
    auto started = app.folder_watcher_service->start();
    if (!started) {
        FENWA_WARN(LOG_TARGET, "couldn't start the folder watcher");
        // On failure, any earlier watcher and channel stay as they were.
        return;
    }
    // Counts the folder-list failure and each folder that couldn't be watched; however many there
    // are, only one toast is shown.
    std::size_t failures = 0;
    std::vector<db::Folder> folders;
    if (auto listed = db::list_folders(app.db); listed) {
        folders = std::move(*listed);
    } else {
        FENWA_WARN(LOG_TARGET, "couldn't read folders to watch", log::err(listed.error()));
        ++failures;
    }
    for (const auto& folder : folders) {
        if (auto watched = started->watcher->watch(folder.path); !watched) {
            FENWA_WARN(LOG_TARGET, "couldn't watch folder", log::err(watched.error()),
                       log::text("path", folder.path));
            ++failures;
        }
    }
    app.folder_watcher = std::move(started->watcher);
    app.watch_events = std::move(started->events);
    if (failures != 0)
        notify(app, ui::ToastKind::Error,
               "Fenwa Music can't watch some of your music folders, so new files in them may "
               "not appear automatically.");
}

void rescan_on_file_changes(App& app) {
    auto now = app.clock.now();
    if (app.watch_events) {
        // Drains every pending event; a burst collapses into one dirty flag, and the newest event
        // time is kept.
        while (app.watch_events->try_recv()) {
            app.watch_dirty = true;
            app.last_watch_event = now;
        }
    }
    // While a scan runs, the flag stays set, so the debounced rescan happens after that scan ends.
    if (app.watch_dirty && !app.scan_events) {
        auto last = app.last_watch_event.value_or(app.started_at);
        // A clock reading at or before the last event counts as zero quiet time.
        auto quiet = now > last ? now - last : util::Instant::duration::zero();
        if (quiet > QUIET_BEFORE_RESCAN) {
            app.watch_dirty = false;
            // The roots come from `app.folders`; with no folders, the flag is cleared and no scan
            // starts.
            std::vector<std::filesystem::path> roots;
            for (const auto& folder : app.folders)
                roots.push_back(folder.path);
            if (!roots.empty())
                start_scan(app, std::move(roots), false);
        }
    }
    if (app.settings.auto_remove_missing && !app.scan_events) {
        auto began = app.scan_started_at.value_or(app.started_at);
        // A start time in the future skips the periodic check.
        if (now < began)
            return;
        // Example: a scan began at t=0; the first call at or after t=300 s resets the start to now
        // and runs the quiet rescan.
        if (std::chrono::duration_cast<std::chrono::seconds>(now - began) >= PERIODIC_RESCAN) {
            app.scan_started_at = now;
            rescan_all(app, true);
        }
    }
}

} // namespace fenwa::app
