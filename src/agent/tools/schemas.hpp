#pragma once

// The input schemas the tools publish: one builder per argument shape, shared by the tools that
// take the same arguments. A schema only describes the arguments; defaults and value checks
// belong to the argument readers, which are more lenient in places (unknown keys are ignored,
// a limit of 0 takes the default). The length bounds of strings and the track-id bound are
// added when the tool list is published, not here.

#include "agent/json.hpp"

namespace fenwa::agent::tools {

using SchemaBuilder = Json (*)();

Json empty_schema();
Json status_schema();
Json id_schema();
Json paging_schema();
Json path_schema();
Json index_schema();
Json preset_name_schema();
Json seek_schema();
Json volume_schema();
Json shuffle_schema();
Json repeat_schema();
Json eq_schema();
Json device_schema();
Json sleep_timer_schema();
Json crossfade_schema();
Json preamp_schema();
Json play_tracks_schema();
Json queue_add_schema();
Json queue_move_schema();
Json save_queue_schema();
Json play_album_schema();
Json artist_schema();
Json genre_schema();
Json play_search_schema();
Json search_schema();
Json list_tracks_schema();
Json album_tracks_schema();
Json artist_tracks_schema();
Json genre_tracks_schema();
Json favorite_schema();
Json rating_schema();
Json playlist_get_schema();
Json playlist_create_schema();
Json playlist_rename_schema();
Json playlist_add_tracks_schema();
Json playlist_remove_track_schema();
Json playlist_reorder_schema();
Json playlist_export_schema();

// The schema of "app_set_settings": the settings a patch may change, each with its type only.
Json settings_patch_schema();

// Sets "limit" (1 to 200) and "offset" in the schema's properties, replacing members of the
// same name; the rest of the schema stays as it was.
Json paging_properties(Json schema);

} // namespace fenwa::agent::tools
