#pragma once

// Single-statement writes on tracks: ratings, favourites, play history and removal. Each runs in
// autocommit mode on the caller's connection.

#include "db/track.hpp"

#include <cstdint>

namespace fenwa::db {

// Ratings above 5 are stored as 5. The "no rows" error when no track has the id.
Result<void> set_rating(Connection& connection, TrackId id, std::uint8_t rating);
// The "no rows" error when no track has the id.
Result<void> set_favorite(Connection& connection, TrackId id, bool favorite);
// Raises the play count and sets the last-played time to now; an unknown id changes nothing.
Result<void> record_play(Connection& connection, TrackId id);
// Clears the history of every played track; the number of tracks cleared.
Result<std::uint32_t> reset_play_history(Connection& connection);
// Removes the row (its playlist items and override go with it; the file stays). The "no rows"
// error when no track has the id.
Result<void> delete_track(Connection& connection, TrackId id);

// Changed-row counts as the unsigned 32-bit results report them.
std::uint32_t count_u32(std::int64_t changes);

} // namespace fenwa::db
