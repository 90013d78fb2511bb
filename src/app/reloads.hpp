#pragma once

// The lists the UI draws from, kept up to date once per frame: each reload flag that an action
// or an event set is served here (and cleared), and the command palette's songs are searched
// again whenever its text changes.

namespace fenwa::app {

class App;

inline constexpr unsigned PALETTE_SONG_LIMIT = 100;

// Serves the reload flags: the library lists, the queue rows, the group keys after a rescan,
// the statistics, and the duplicate figures and groups while their page is shown.
void reload_dirty_lists(App& app);

// Searches the library for the open palette's text when it changed since the last search;
// forgets text and results while the palette is closed.
void search_palette_songs(App& app);

} // namespace fenwa::app
