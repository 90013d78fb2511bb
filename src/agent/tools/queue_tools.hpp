/*
 * Declares the fourteen queue and play-shortcut tools in table order. Eight need the running
 * player: queue_play_tracks, queue_jump, the five play_ tools and shuffle_library. The rest edit
 * or save the queue without the player, and none is destructive.
 */
#pragma once

// The play queue and the "play_" shortcuts that replace it: table entries 18 to 31.

#include "agent/tools/spec.hpp"

#include <array>

namespace fenwa::agent::tools::detail {

// queue_get is the only entry whose name has no action word, so it is the only one here published
// as read-only. queue_remove and queue_jump share index_schema, and play_playlist takes the plain
// id_schema.
inline constexpr std::array<ToolSpec, 14> QUEUE_TOOLS = {{
    {"queue_get", "The play queue, current index, shuffle and repeat.", paging_schema, false,
     false},
    {"queue_play_tracks",
     "Replace the queue with these track ids and start at start_id (or the first).",
     play_tracks_schema, false, true},
    {"queue_add",
     "Append track ids to the queue. play_next=true inserts them after the current song.",
     queue_add_schema, false, false},
    {"queue_remove", "Remove the queue item at index (0-based).", index_schema, false, false},
    {"queue_move", "Move a queue item from one index to another.", queue_move_schema, false, false},
    {"queue_jump", "Jump to a queue index and play it.", index_schema, false, true},
    {"queue_clear", "Empty the queue. Does not stop the current song until it ends.", empty_schema,
     false, false},
    {"queue_save_as_playlist", "Save the current queue as a new playlist. Optional name.",
     save_queue_schema, false, false},
    {"play_album",
     "Play an album. Pass album_key from library_list_albums, or album (+ optional artist).",
     play_album_schema, false, true},
    {"play_artist", "Play every track by an artist.", artist_schema, false, true},
    {"play_playlist", "Play a playlist by id (from playlist_list).", id_schema, false, true},
    {"play_genre", "Play tracks in a genre.", genre_schema, false, true},
    {"play_search", "Search, then play (or shuffle) the matches.", play_search_schema, false, true},
    {"shuffle_library", "Shuffle a random slice of the whole library and play.", empty_schema,
     false, true},
}};

} // namespace fenwa::agent::tools::detail
