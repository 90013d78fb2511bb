#pragma once

// The executor of the standard-input/output mode when no player runs: it answers from the
// library and the settings files itself. Reads go to the read executor, writes to the write
// executor, and what a write asks for afterwards (saving the settings or the session, a rescan,
// a playlist import) is done here, on the calling thread. Nothing plays in this mode.

#include "agent/dispatch/command.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"
#include "db/scan_writes.hpp"
#include "db/sqlite.hpp"
#include "queue/queue.hpp"
#include "settings/settings.hpp"

#include <filesystem>
#include <optional>
#include <span>
#include <variant>

namespace fenwa::agent::dispatch {

struct OfflineState {
    // Restored from "session.json"; changed by the queue tools, never played.
    Queue queue;
    // As read from "settings.json"; saved when a write changes it.
    Settings settings;
    // This mode's own connection, open for the whole run.
    db::Connection library;
    // Set by the mode from the loaded settings.
    bool allow_destructive = false;
};

// One of the 19 tools that only read, which the read executor answers.
bool is_read_command(const AgentCommand& command);

// Opens the library, loads the settings and restores the saved queue against the tracks that
// still exist, with their smart-shuffle keys.
AgentResult<OfflineState> open_offline_state();

// Runs one command: the destructive guard, the refusal of tools that need the player, then the
// read or the write with its follow-ups.
AgentResult<Json> execute_offline(OfflineState& state, AgentCommand command);

// One step of a playlist import's lookup: the next entry's library row, or that it has none.
// Ends at the last entry or at the first library error, which is left in `error`.
struct NoLibraryRow {};
using LookupStep = std::variant<db::TrackFingerprint, NoLibraryRow>;
std::optional<LookupStep> lookup_library_path(std::span<const std::filesystem::path>& remaining,
                                              db::Connection& library,
                                              std::optional<AppError>& error);

} // namespace fenwa::agent::dispatch
