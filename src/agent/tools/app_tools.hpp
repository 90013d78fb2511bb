/*
 * Declares the five tools that concern the program as a whole, in table order. Each entry holds
 * the name, description, schema builder, destructive flag and needs-player flag.
 */
#pragma once

// The application itself: table entries 62 to 66.

#include "agent/tools/spec.hpp"

#include <array>

namespace fenwa::agent::tools::detail {

// app_quit is the only destructive entry here. It and app_show_window are the only two that need
// the running player.
inline constexpr std::array<ToolSpec, 5> APP_TOOLS = {{
    {"app_info", "App name, version, protocol, and whether the player window is running.",
     empty_schema, false, false},
    {"app_get_settings",
     "Non-secret settings (volume, EQ, theme, \u2026). Never includes the agent token.",
     empty_schema, false, false},
    {"app_set_settings",
     "Patch settings. Known keys: volume, muted, shuffle, repeat, gapless, crossfade_ms, "
     "eq_enabled, replaygain, smart_crossfade, smart_shuffle, follow_current, visualiser, "
     "preamp_db, max_volume, theme, accent, density, watch_folders, auto_remove_missing, "
     "remember_session, restore_playback, minimize_to_tray. Unknown keys are ignored.",
     settings_patch_schema, false, false},
    {"app_show_window", "Bring the player window to the front.", empty_schema, false, true},
    {"app_quit", "Save the session and quit. Destructive.", empty_schema, true, true},
}};

} // namespace fenwa::agent::tools::detail
