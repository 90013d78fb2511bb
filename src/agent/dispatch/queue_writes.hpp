#pragma once

// The agent tools that change the play queue and save it as a playlist, and the smart-shuffle
// group keys of queued songs. Library failures come back as the agent's library errors; the
// caller reports the follow-ups.

#include "agent/error.hpp"
#include "agent/json.hpp"
#include "db/connection.hpp"
#include "queue/queue.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace fenwa::agent::dispatch {

// One key per given id, in order, repeats included: the player's own artist key
// (queue::artist_group_key), so a queue filled by an agent shuffles as the player's would. An id
// without a row has the key of the empty artist. One library lookup for all ids.
AgentResult<std::vector<std::uint64_t>> artist_group_keys(db::Connection& library,
                                                          std::span<const std::int64_t> ids);

// NotFound, with the queue untouched, when an id has no library row. With `play_next` and a
// valid current entry the ids follow the current song in the order given; otherwise they are
// appended to the list and the end of the play order, never shuffled in.
AgentResult<Json> queue_add(db::Connection& library, Queue& queue,
                            std::span<const std::int64_t> ids, bool play_next);
AgentResult<Json> queue_remove(Queue& queue, std::size_t index);
AgentResult<Json> queue_move(Queue& queue, std::size_t from, std::size_t to);
// Empties the queue; its shuffle and repeat flags stay.
Json queue_clear(Queue& queue);
// Saves the list order (not the play order); the queue is not changed.
AgentResult<Json> queue_save_as_playlist(db::Connection& library, const Queue& queue,
                                         const std::optional<std::string>& name);

} // namespace fenwa::agent::dispatch
