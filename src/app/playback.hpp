#pragma once

// Playback control on the UI thread: starting a song by id, replacing the queue, walking past
// songs that can't be played, following the engine's per-frame result, seeking with a count of
// failures, and the smart-shuffle group key of each queue entry.

#include "db/connection.hpp"
#include "db/track.hpp"
#include "queue/queue.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::app {

class App;

// Success, or the sentence to show the user.
using PlayResult = std::expected<void, std::string>;

// Starts a song from its beginning; its play count rises.
PlayResult play_track(App& app, db::TrackId id);
// Replaces the queue with `ids` and plays `start` (the first entry when it isn't among them).
PlayResult play_tracks(App& app, std::vector<db::TrackId> ids, db::TrackId start);
// Plays a queue entry and walks on through at most five more while songs fail; one toast.
void play_current_or_skip(App& app, db::TrackId id);
// Follows the engine's tick: a finished song moves the queue on, a hand-over makes the
// prepared song the one shown.
void tick_playback(App& app);
// Seeks; the third failure in a row shows a notice.
void seek_to(App& app, std::chrono::nanoseconds position);

// The group key of each id's artist, in the given order.
std::vector<std::uint64_t> group_keys_for_ids(db::Connection& db, std::span<const db::TrackId> ids);
// queue::artist_group_key: the key the agent's queue writes give their songs too.
std::uint64_t artist_group_key(std::string_view artist);

// The song that would play after the current entry under the queue's repeat mode.
std::optional<db::TrackId> upcoming_track_id(const Queue& queue);

// A stored count of milliseconds as a duration; the largest duration when it doesn't fit.
std::chrono::nanoseconds duration_from_ms(std::uint64_t ms);
// Seconds as a duration: NaN and negatives give zero, too large gives the largest duration.
std::chrono::nanoseconds duration_from_seconds(double seconds);

} // namespace fenwa::app
