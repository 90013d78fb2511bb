#pragma once

// Library scans from the application's side: starting one (or queueing its roots while one
// runs), rescanning everything, following a running scan's events, and what waits for its end:
// the next queued scan, playlist imports and songs to play.

#include "db/track.hpp"

#include <filesystem>
#include <vector>

namespace fenwa::app {

class App;

// Starts a scan of `roots`, or queues them (sorted, each once) while one runs. A quiet scan
// that changes nothing ends without a notice.
void start_scan(App& app, std::vector<std::filesystem::path> roots, bool quiet);

// Scans every watched folder and every song outside them. The quiet form does nothing while a
// scan runs and says nothing about an empty library.
void rescan_all(App& app, bool quiet);

// Handles the running scan's events of this frame and, once it ended, the work that waited.
void drain_scan_events(App& app);

// The library ids of the paths, in order; paths without a row are skipped.
std::vector<db::TrackId> track_ids_for_paths(App& app,
                                             const std::vector<std::filesystem::path>& paths);

} // namespace fenwa::app
