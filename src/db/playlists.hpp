#pragma once

// Playlist writes and the songs of one playlist in order. Items are ordered by position; whole
// rewrites store 0..n-1. Item indices count items in position order from 0.

#include "db/lists.hpp"
#include "db/track.hpp"

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace fenwa::db {

using PlaylistId = std::int64_t;

Result<PlaylistId> create_playlist(Connection& connection, std::string_view name);
// The "no rows" error when no playlist has the id (rename and delete alike).
Result<void> rename_playlist(Connection& connection, PlaylistId playlist, std::string_view name);
Result<void> delete_playlist(Connection& connection, PlaylistId playlist);

// The playlist's tracks in position order (missing files included; unreadable rows skipped);
// empty for an unknown id.
Result<std::vector<Track>> playlist_tracks(Connection& connection, PlaylistId playlist);
// The items of `playlist_tracks` from min(total, offset), at most `limit` of them, with the
// number of items, read in one transaction; only the page's songs are read. A row that can't
// be read is left out of the page but counted.
Result<TrackPage> playlist_tracks_page(Connection& connection, PlaylistId playlist,
                                       std::uint64_t limit, std::uint64_t offset);

// These two join the caller's transaction when one is open, else run in their own.
Result<void> append_playlist_track(Connection& connection, PlaylistId playlist, TrackId track);
Result<void> set_playlist_tracks(Connection& connection, PlaylistId playlist,
                                 std::span<const TrackId> tracks);

// These always begin their own transaction, so they fail inside an open one.
// Appends the ids not yet in the playlist; the number added.
Result<std::uint32_t> add_playlist_tracks(Connection& connection, PlaylistId playlist,
                                          std::span<const TrackId> tracks);
// Moves the item at `from` so that it ends at `to`. Out of range: the "no rows" error.
Result<void> move_playlist_item(Connection& connection, PlaylistId playlist, std::uint64_t from,
                                std::uint64_t to);
// Removes the item at `index` and returns its track id. Out of range: the "no rows" error.
Result<TrackId> remove_playlist_item(Connection& connection, PlaylistId playlist,
                                     std::uint64_t index);
Result<PlaylistId> create_playlist_with_tracks(Connection& connection, std::string_view name,
                                               std::span<const TrackId> tracks);

// Sets `updated_at`.
Result<void> touch_playlist(Connection& connection, std::int64_t now, PlaylistId playlist);

} // namespace fenwa::db
