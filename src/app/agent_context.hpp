#pragma once

// What the agent-command executor shares with the agent's dispatch layer: reads answered from
// the live player, the follow-ups of a write carried out on the player, the album an agent
// names loosely, and the fixed error texts the executor answers with. UI thread only.

#include "agent/dispatch/command.hpp"
#include "agent/dispatch/write_executor.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"
#include "db/lists.hpp"
#include "db/track.hpp"
#include "error/error.hpp"

#include <cstddef>
#include <optional>
#include <span>
#include <string>

namespace fenwa::app {

class App;

// The read executor's answer from the live player, the library connection of the UI thread and
// the live queue and settings.
AgentResult<agent::Json> run_agent_read(App& app, const AgentCommand& command);
// The player_status answer, as it stands now.
AgentResult<agent::Json> player_status_reply(App& app);

// Carries out what a write asks for: the settings pushed into the player and saved, the queue's
// rows re-read and the session saved, the lists marked for reloading, the folder watcher
// restarted, a scan of the roots, and the playlist files opened.
void apply_agent_effects(App& app, agent::dispatch::WriteOutcome effects);

// The rows of an album list that bear the wanted album name (and artist, when one is given),
// compared in full lower case after trimming; an empty name stands as "Unknown album" or
// "Unknown artist".
struct AlbumMatches {
    std::span<const db::AlbumRow> rows;
    std::string album;
    std::optional<std::string> artist;
    std::size_t next = 0;

    AlbumMatches(std::span<const db::AlbumRow> rows, std::string_view album,
                 std::optional<std::string_view> artist);
};
const db::AlbumRow* next_matching_album(AlbumMatches& matches);

// A non-empty album key as it is; else the one album that bears the name (and artist);
// NotFound when none does, InvalidParams naming up to five candidates when several do.
AgentResult<std::string> resolve_album(App& app, std::optional<std::string> album_key,
                                       std::optional<std::string> album,
                                       std::optional<std::string> artist);

// A failed library operation, logged ("agent db"): NotFound for a missing row, else Internal.
AgentError agent_db_error(AppError error);
// NotFound "Queue index is out of range." unless index < length.
AgentResult<void> queue_index_error(std::size_t length, std::size_t index);
// Internal with the playback sentence unless playback started.
AgentResult<void> playback_start_error(bool started);
// NotFound unless every id has a library row.
AgentResult<void> require_tracks_in_library(App& app, std::span<const db::TrackId> ids);

} // namespace fenwa::app
