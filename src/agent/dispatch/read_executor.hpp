#pragma once

// The read executor: answers the 19 tools that only look at the library, the settings and the
// playback state, with one JSON value or an AgentError. It changes nothing. The running player
// (UI thread), the live command handler (an agent connection thread) and the offline mode each
// build a context of their own for one call.

#include "agent/dispatch/command.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"
#include "db/sqlite.hpp"
#include "db/track.hpp"
#include "queue/queue.hpp"
#include "settings/settings.hpp"

#include <cstdint>

namespace fenwa::agent::dispatch {

// Borrowed for one call; every reference outlives it. The connection belongs to the calling
// thread.
struct ReadContext {
    std::uint64_t position_ms = 0;
    // 0 when there is no current song or its duration is not stored.
    std::uint64_t duration_ms = 0;
    const db::Track* now_playing = nullptr;
    db::Connection& library;
    const Queue& queue;
    const Settings& settings;
    // A player serves this request.
    bool player_running = false;
    bool playing = false;
};

// The value of one read command. A command that is not a read gives AgentError::Internal
// "That command is not a read."; library failures go through db_error.
AgentResult<Json> execute_read(const ReadContext& context, const AgentCommand& command);

// AgentError::NotFound "No track with that id.".
AgentError no_such_track();

} // namespace fenwa::agent::dispatch
