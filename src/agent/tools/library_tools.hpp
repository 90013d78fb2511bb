/*
 * Declares the twenty library tools in table order, each as name, description, schema builder,
 * destructive flag and needs-player flag. No entry here needs the running player. Three are
 * destructive: library_remove_track, library_clear_missing and library_clear_play_history. Tools
 * with the same arguments share a builder; for example, id_schema serves library_get_track,
 * library_remove_folder and library_remove_track.
 */
#pragma once

// Library reads and changes: table entries 32 to 51.

#include "agent/tools/spec.hpp"

#include <array>

namespace fenwa::agent::tools::detail {

// The read-only hint is derived from these names, not set here. library_search and the list, stats
// and get tools contain no action word, so they are published as read-only. library_add_folder,
// library_remove_folder, library_rescan and the set tools are not. Renaming an entry so that it
// gains or loses a word such as "set" or "add" changes the hint clients see.
inline constexpr std::array<ToolSpec, 20> LIBRARY_TOOLS = {{
    {"library_search",
     "Search tracks. Supports free text and filters: artist:, album:, genre:, year:. Default 25 "
     "hits, max 100.",
     search_schema, false, false},
    {"library_get_track", "One track by id, including lyrics when tagged.", id_schema, false,
     false},
    {"library_list_tracks",
     "List tracks. sort: "
     "title|artist|album|date_added|duration|track_number|play_count|year|rating. favorites_only "
     "optional.",
     list_tracks_schema, false, false},
    {"library_list_albums", "List albums (title, artist, year, track_count, album_key).",
     paging_schema, false, false},
    {"library_list_artists", "List artists with album and track counts.", paging_schema, false,
     false},
    {"library_list_genres", "List genres with track counts.", paging_schema, false, false},
    {"library_album_tracks", "Tracks on an album (album_key from library_list_albums).",
     album_tracks_schema, false, false},
    {"library_artist_tracks", "Tracks by an artist name.", artist_tracks_schema, false, false},
    {"library_genre_tracks", "Tracks in a genre.", genre_tracks_schema, false, false},
    {"library_stats", "Library totals: tracks, albums, artists, missing, duration, size.",
     empty_schema, false, false},
    {"library_duplicates",
     "Groups of duplicate tracks. offset/limit page tracks across groups; group_indices retain "
     "group identity.",
     paging_schema, false, false},
    {"library_set_favorite", "Favourite or un-favourite a track.", favorite_schema, false, false},
    {"library_set_rating", "Set a 0\u20135 star rating (0 = unrated).", rating_schema, false,
     false},
    {"library_folders", "Folders Fenwa Music is watching.", paging_schema, false, false},
    {"library_add_folder",
     "Add a music folder by absolute path and scan it. Must exist; system folders are refused.",
     path_schema, false, false},
    {"library_remove_folder",
     "Stop watching a folder (id from library_folders). Files stay on disk.", id_schema, false,
     false},
    {"library_rescan",
     "Re-read watched folders and individually imported songs. Removes confirmed missing entries "
     "when auto_remove_missing is enabled; unavailable folders are kept.",
     empty_schema, false, false},
    {"library_remove_track",
     "Remove a track from the library. The file on disk is kept. Destructive.", id_schema, true,
     false},
    {"library_clear_missing", "Drop library rows whose files are gone. Destructive.", empty_schema,
     true, false},
    {"library_clear_play_history",
     "Reset play counts and recently-played. Favourites and playlists stay. Destructive.",
     empty_schema, true, false},
}};

} // namespace fenwa::agent::tools::detail
