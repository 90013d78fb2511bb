/*
 * Declares the eighteen player tools in table order; tools.cpp requires player_status to lead the
 * whole table. Eight entries need the running player: play, pause, stop, next, previous, seek,
 * set_device and sleep_timer. The volume, shuffle, repeat, EQ, crossfade and preamp setters do not
 * need it, and no entry here is destructive.
 */
#pragma once

// Transport, volume, equalizer, output device and sleep timer: table entries 0 to 17.

#include "agent/tools/spec.hpp"

#include <array>

namespace fenwa::agent::tools::detail {

// Every name here contains "play", so the derived read-only hint is false for all eighteen,
// player_status and player_list_devices included. Descriptions go to clients as written. The
// crossfade range of 0 to 8000 stated here is also set in its schema.
inline constexpr std::array<ToolSpec, 18> PLAYER_TOOLS = {{
    {"player_status",
     "Current track, transport, volume, shuffle, repeat, EQ and whether the player window is "
     "running.",
     status_schema, false, false},
    {"player_play", "Resume playback. If nothing is loaded, starts the current queue item.",
     empty_schema, false, true},
    {"player_pause", "Pause playback. Position is kept.", empty_schema, false, true},
    {"player_stop", "Stop playback and reset the position.", empty_schema, false, true},
    {"player_next", "Skip to the next track in the queue.", empty_schema, false, true},
    {"player_previous",
     "Go back to the previous track (or restart the current one if it has been playing a few "
     "seconds).",
     empty_schema, false, true},
    {"player_seek", "Seek. Pass position_ms or fraction (0\u20131).", seek_schema, false, true},
    {"player_set_volume",
     "Set volume 0\u20131 and/or mute. Values above 1 are treated as 0\u2013100.", volume_schema,
     false, false},
    {"player_set_shuffle", "Turn shuffle on or off.", shuffle_schema, false, false},
    {"player_set_repeat", "Repeat mode: off, all, or one.", repeat_schema, false, false},
    {"player_set_eq",
     "Enable/disable the EQ, set 5 band gains in dB (\u221212..12), or apply a preset (Flat, Warm, "
     "Bright, Vocal, Bass boost, or a saved name).",
     eq_schema, false, false},
    {"player_list_devices", "Audio output devices the player can use.", empty_schema, false, false},
    {"player_set_device",
     "Select an output device by exact name, or pass null for the system default.", device_schema,
     false, true},
    {"player_sleep_timer", "Pause after N minutes. Pass null/omit minutes to cancel.",
     sleep_timer_schema, false, true},
    {"player_set_crossfade", "Crossfade window in milliseconds (0\u20138000, 0 = off).",
     crossfade_schema, false, false},
    {"player_set_preamp", "Preamp in dB (\u22126..12).", preamp_schema, false, false},
    {"player_save_eq_preset", "Save the current 5-band EQ as a named user preset.",
     preset_name_schema, false, false},
    {"player_delete_eq_preset", "Delete a named user EQ preset.", preset_name_schema, false, false},
}};

} // namespace fenwa::agent::tools::detail
