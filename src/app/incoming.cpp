/*
 * Feeds paths from outside the window into the library: poll_inbox opens what a second launch
 * forwarded and raises the window, and open_dropped_files opens what was dropped; both hand their
 * paths to open_paths.
 */
#include "app/incoming.hpp"

#include "app/app.hpp"
#include "app/open_paths.hpp"
#include "paths/paths.hpp"
#include "win/inbox.hpp"

namespace fenwa::app {

void poll_inbox(App& app, host::Context&) {
    auto forwarded = win::take_forwarded_paths();
    if (forwarded.empty())
        return;
    std::vector<std::filesystem::path> paths(forwarded.begin(), forwarded.end());
    // Only audio files are queued to play; every other forwarded path is still opened below.
    for (const auto& path : paths)
        if (paths::is_audio_file(path))
            app.pending_play_paths.push_back(path);
    open_paths(app, paths);
    // The window may be hidden in the notification area.
    app.window->set_visible(true);
    app.window->focus();
}

void open_dropped_files(App& app, host::Context& ctx) {
    auto dropped = ctx.take_dropped_files();
    if (!dropped.empty())
        open_paths(app, dropped);
}

} // namespace fenwa::app
