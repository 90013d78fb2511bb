/*
 * Declares the ten playlist tools in table order. playlist_delete is the only destructive one, and
 * none needs the running player.
 */
#pragma once

// Playlists: table entries 52 to 61.

#include "agent/tools/spec.hpp"

#include <array>

namespace fenwa::agent::tools::detail {

// Every name contains "play", so none is published as read-only, not even playlist_list or
// playlist_get. The folder rules for playlist_export reach clients only through its description.
// Its schema holds just an id and a path string.
inline constexpr std::array<ToolSpec, 10> PLAYLIST_TOOLS = {{
    {"playlist_list", "Playlists (id, name, track_count), paginated with offset and limit.",
     paging_schema, false, false},
    {"playlist_get", "A playlist and its tracks. Pass id or name.", playlist_get_schema, false,
     false},
    {"playlist_create", "Create a playlist. name required; track_ids optional.",
     playlist_create_schema, false, false},
    {"playlist_rename", "Rename a playlist.", playlist_rename_schema, false, false},
    {"playlist_delete", "Delete a playlist (not the songs). Destructive.", id_schema, true, false},
    {"playlist_add_tracks", "Append track ids to a playlist; duplicates are skipped.",
     playlist_add_tracks_schema, false, false},
    {"playlist_remove_track", "Remove the item at index from a playlist.",
     playlist_remove_track_schema, false, false},
    {"playlist_reorder", "Move a playlist item from one index to another.", playlist_reorder_schema,
     false, false},
    {"playlist_export",
     "Write a .m3u8. A bare filename lands in the app's exports folder; full paths must sit under "
     "Music, Documents, Desktop, Downloads or a library folder.",
     playlist_export_schema, false, false},
    {"playlist_import",
     "Import a .m3u/.m3u8 by absolute path; matching files are added to the library.", path_schema,
     false, false},
}};

} // namespace fenwa::agent::tools::detail
