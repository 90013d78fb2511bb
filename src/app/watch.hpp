#pragma once

// Following the library folders on disk: the folder watcher's (re)start and the rescans it
// leads to, plus the periodic quiet rescan that clears out missing songs.

namespace fenwa::app {

class App;

// Starts or restarts the watcher over every library folder, or stops it when watching is off.
// A watcher that can't be started leaves the running one in place.
void start_folder_watcher(App& app);

// Takes the watcher's messages of this frame; once more than 2 s have passed without one, the
// library folders are scanned again (one scan for any burst). While missing songs are removed
// automatically, a quiet rescan also runs 300 s after the latest scan began.
void rescan_on_file_changes(App& app);

} // namespace fenwa::app
