/*
 * Applies the agent's queue tools to a Queue in place. Adding checks every id against the library,
 * then extends the list and the play order, then recomputes a group key for every queued id in one
 * lookup. Removing and moving check indices against the list size and keep group_keys in step with
 * ids. Clearing resets the ids, keys, order and current entry. Saving copies the list and names
 * the new playlist through unique_playlist_name.
 */
#include "agent/dispatch/queue_writes.hpp"

#include "agent/dispatch/args.hpp"
#include "agent/dispatch/playlist_writes.hpp"
#include "db/lookup.hpp"
#include "db/playlists.hpp"
#include "queue/group_key.hpp"

#include <algorithm>
#include <unordered_map>

namespace fenwa::agent::dispatch {

namespace {

// Remove and move share this, so a bad index always comes back as NotFound with the same text.
AgentError out_of_range() {
    return AgentError::not_found("Queue index is out of range.");
}

} // namespace

AgentResult<std::vector<std::uint64_t>> artist_group_keys(db::Connection& library,
                                                          std::span<const std::int64_t> ids) {
    auto rows = db::artists_by_ids(library, ids);
    if (!rows)
        return std::unexpected(db_error(std::move(rows.error())));
    // The map lets the keys follow the input order whatever order the rows arrive in, and it gives
    // a repeated id the same key each time.
    std::unordered_map<std::int64_t, std::string> artists;
    for (auto& [id, artist] : *rows)
        artists.emplace(id, std::move(artist));
    std::vector<std::uint64_t> keys;
    keys.reserve(ids.size());
    for (std::int64_t id : ids) {
        auto it = artists.find(id);
        keys.push_back(
            queue::artist_group_key(it == artists.end() ? std::string_view() : it->second));
    }
    return keys;
}

AgentResult<Json> queue_add(db::Connection& library, Queue& queue,
                            std::span<const std::int64_t> ids, bool play_next) {
    auto existing = db::existing_track_ids(library, ids);
    if (!existing)
        return std::unexpected(db_error(std::move(existing.error())));
    // Every id is checked before anything changes, so one missing id rejects the whole batch. An
    // empty id list passes, because all_of over nothing is true, and only the keys are recomputed.
    if (!std::ranges::all_of(ids, [&](std::int64_t id) { return existing->contains(id); }))
        return std::unexpected(
            AgentError::not_found("One or more tracks are no longer in the library."));

    if (play_next && queue::valid_current(queue)) {
        // Inserting in reverse directly after the current entry leaves the ids in the given order.
        // For ids 5, 6, 7: 7 goes in first, then 6 before it, then 5, which gives current, 5, 6,
        // 7.
        for (auto it = ids.rbegin(); it != ids.rend(); ++it)
            queue::insert_next(queue, *it);
    } else {
        for (std::int64_t id : ids) {
            queue.ids.push_back(id);
            // Each new list position is also appended to the play order; for example, adding to a
            // queue of three pushes list index 3 onto order.
            queue.order.push_back(queue.ids.size() - 1);
            // With no current entry, the first appended id becomes current, at its own play-order
            // position.
            if (!queue.current)
                queue.current = queue.order.size() - 1;
        }
    }

    // The keys are recomputed for every queued id, one per list entry, so after either branch
    // group_keys lines up with ids again.
    auto keys = artist_group_keys(library, queue.ids);
    if (!keys)
        return std::unexpected(keys.error());
    queue::set_group_keys(queue, std::move(*keys));
    return Json{{"queued", ids.size()}, {"queue_len", queue.ids.size()}};
}

AgentResult<Json> queue_remove(Queue& queue, std::size_t index) {
    if (index >= queue.ids.size())
        return std::unexpected(out_of_range());
    // The guard covers a group_keys shorter than ids. The erase runs before remove_at, while index
    // still names the same entry.
    if (index < queue.group_keys.size())
        queue.group_keys.erase(queue.group_keys.begin() + static_cast<std::ptrdiff_t>(index));
    queue::remove_at(queue, index);
    return Json{{"queue_len", queue.ids.size()}};
}

AgentResult<Json> queue_move(Queue& queue, std::size_t from, std::size_t to) {
    // Both indices must name existing entries: the last index is allowed, one past it is not.
    if (from >= queue.ids.size() || to >= queue.ids.size())
        return std::unexpected(out_of_range());
    // The keys move first, with the same indices as the track, so group_keys stays aligned with
    // ids.
    queue::move_group_key(queue, from, to);
    queue::move_track(queue, from, to);
    return Json{{"from", from}, {"to", to}};
}

Json queue_clear(Queue& queue) {
    queue.ids.clear();
    queue.group_keys.clear();
    queue.order.clear();
    queue.current.reset();
    return {{"queue_len", 0}};
}

AgentResult<Json> queue_save_as_playlist(db::Connection& library, const Queue& queue,
                                         const std::optional<std::string>& name) {
    // This copies the list order, so repeated ids stay in and are counted in track_count.
    std::vector<std::int64_t> ids = queue.ids;
    if (ids.empty())
        return std::unexpected(AgentError::invalid_params("The queue is empty."));
    auto chosen = unique_playlist_name(library, name);
    if (!chosen)
        return std::unexpected(chosen.error());
    auto id = db::create_playlist_with_tracks(library, *chosen, ids);
    if (!id)
        return std::unexpected(db_error(std::move(id.error())));
    return Json{{"id", *id}, {"name", *chosen}, {"track_count", ids.size()}};
}

} // namespace fenwa::agent::dispatch
