#pragma once

// Keeping the queue and the playing song in line with the library when rows go away, and
// turning a failed library read into one log line and at most one notice per stretch.

#include "db/stats.hpp"
#include "db/track.hpp"
#include "error/error.hpp"
#include "util/log.hpp"

#include <cstddef>
#include <string_view>
#include <utility>
#include <vector>

namespace fenwa::app {

class App;

inline constexpr std::string_view LIBRARY_UNREADABLE_NOTICE =
    "Fenwa Music couldn't read your library, so some lists may look empty. Your music files are "
    "safe.";

// Keeps the queue entries whose songs are among `rows`; stops playback only when the playing
// song's row is gone from the library; restarts the current song in place when the song that
// comes next changed while a gapless one was prepared.
void retain_queue_in_library(App& app, const std::vector<db::Track>& rows);

// Reads the queue's rows and keeps the queue to them; a failed read changes nothing.
void reload_queue_rows(App& app);

// After a song was removed from the library: its queue entries and rows go, and when it was the
// current entry the next one plays (or playback stops).
void forget_track(App& app, db::TrackId id);

// Removes every queue entry of `id` with its group key, and its rows from `rows`. Returns the
// entries and the rows removed.
std::pair<std::size_t, std::size_t> remove_track_from_queue(App& app, std::vector<db::Track>& rows,
                                                            db::TrackId id);

// The rows of a list query, or an empty list with a WARN and `failed` set.
template <class T>
std::vector<T> take_query_result(std::string_view label, Result<std::vector<T>> result,
                                 bool& failed) {
    if (result)
        return std::move(*result);
    FENWA_WARN("fenwa_music::app", "library query failed", log::err(result.error()),
               log::text("query", label));
    failed = true;
    return {};
}

std::vector<db::DuplicateGroup>
take_duplicates_result(Result<std::vector<db::DuplicateGroup>> result, bool& failed);

// The library-unreadable notice, once until a refresh succeeds.
void toast_library_unreadable(App& app);

} // namespace fenwa::app
