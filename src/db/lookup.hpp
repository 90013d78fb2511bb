#pragma once

// Lookups of tracks by id. Id lists are bound in pieces of at most ID_CHUNK parameters.

#include "db/track.hpp"

#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace fenwa::db {

Result<std::optional<Track>> track_by_id(Connection& connection, TrackId id);

// The tracks of `ids` in request order; ids without a row are left out, a repeated id gives
// two copies.
Result<std::vector<Track>> tracks_by_ids(Connection& connection, std::span<const TrackId> ids);

// The request-order step of `tracks_by_ids`: appends the found tracks of `ids` to `out`.
void tracks_in_id_order_next(std::span<const TrackId> ids,
                             const std::unordered_map<TrackId, Track>& map,
                             std::vector<Track>& out);

// (id, artist) for each row found, in the order SQLite returns them; a NULL artist is empty.
Result<std::vector<std::pair<TrackId, std::string>>> artists_by_ids(Connection& connection,
                                                                    std::span<const TrackId> ids);

Result<std::unordered_set<TrackId>> existing_track_ids(Connection& connection,
                                                       std::span<const TrackId> ids);

// The artist of one track; none when there is no such row or its artist is NULL.
Result<std::optional<std::string>> track_artist(Connection& connection, TrackId id);

// "?,?,?" with `count` placeholders.
std::string placeholders(std::size_t count);

} // namespace fenwa::db
