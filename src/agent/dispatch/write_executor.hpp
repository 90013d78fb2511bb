#pragma once

// The write executor: carries out the agent tools that change the library, the play queue or the
// settings, on what its caller hands it. It never touches the audio engine, the window, the
// settings and session files or a library scan; what has to follow a change it asks for in its
// outcome, and the caller does it. It applies no destructive guard: every caller does that first.

#include "agent/dispatch/command.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"
#include "db/sqlite.hpp"
#include "queue/queue.hpp"
#include "settings/settings.hpp"

#include <filesystem>
#include <optional>
#include <vector>

namespace fenwa::agent::dispatch {

struct WriteOutcome {
    // The tool's result, sent to the client unchanged.
    Json value;
    // Folders and single files to scan into the library.
    std::optional<std::vector<std::filesystem::path>> rescan_roots;
    // Playlist files to import as playlists, canonical and checked.
    std::optional<std::vector<std::filesystem::path>> import_paths;
    // Apply the settings to the player and save them.
    bool settings_changed = false;
    // Refresh the queue's rows and save the session.
    bool queue_changed = false;
    // Restart the folder watcher.
    bool folders_changed = false;
};

// Runs one write. On an error nothing is to be followed up, but changes already made to the
// library, the queue or the settings stay. A command that is no write here gives
// AgentError::Internal "<tool> is not a local write.".
AgentResult<WriteOutcome> execute_write(db::Connection& library, Queue& queue, Settings& settings,
                                        AgentCommand command);

} // namespace fenwa::agent::dispatch
