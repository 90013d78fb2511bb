#pragma once

// The saved playback session, "session.json" in the data directory: the queue's track ids, the
// current entry and the position. Loaded and saved like the settings file, with the same log
// events and the same copy of an unreadable file ("session.corrupt.json").

#include "error/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace fenwa {

// Saved playback session. Unlike the settings, a file must hold queue_ids, position_ms and
// was_playing to be read at all; these defaults are the empty session.
struct Session {
    std::vector<std::int64_t> queue_ids;
    std::optional<std::uint64_t> queue_index;
    std::uint64_t position_ms = 0;
    bool was_playing = false;

    bool operator==(const Session&) const = default;
};

namespace settings {

Session load_session();
// Io when the data directories can't be created or the file can't be written; the old file
// stays then.
Result<void> save_session(const Session& session);

// The file's text as save_session writes it.
std::string session_to_json(const Session& session);

} // namespace settings

} // namespace fenwa
