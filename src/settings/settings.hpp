#pragma once

// The user's settings and their file "settings.json" in the data directory. Loading never
// fails: a missing, unreadable or malformed file gives the defaults (a malformed one is first
// copied aside as "settings.corrupt.json"). Saving replaces the whole file in one step.

#include "error/error.hpp"
#include "settings/types.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace fenwa {

namespace settings {
// "YouTube Downloads" in the user's Music folder, else in the data directory. Never fails; the
// folder is not created.
std::filesystem::path default_download_folder();
} // namespace settings

// Declared order is the order of the keys in the file and of the elements of its array form.
struct Settings {
    float volume = 0.8f;
    bool muted = false;
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::Off;
    bool remember_session = true;
    bool restore_playback = true;
    bool watch_folders = true;
    bool auto_remove_missing = true;
    bool start_minimized = false;
    bool minimize_to_tray = false;
    bool compact_mode = false;
    bool replaygain = true;
    std::optional<std::string> output_device;
    SortColumn sort = SortColumn::Title;
    float sidebar_width = 220.0f;
    SavedView last_view = SavedView::Songs;
    std::uint32_t sleep_fade_secs = 8;
    bool gapless = true;
    std::uint32_t crossfade_ms = 0;
    bool eq_enabled = false;
    std::array<float, 5> eq_gains_db{};
    bool sort_desc = false;
    bool queue_open = false;
    std::array<float, 2> restore_size{1280.0f, 800.0f}; // width, height
    bool restore_maximized = false;
    std::string theme = "ice";
    std::string accent = "ice";
    std::string density = "comfortable";
    float preamp_db = 0.0f;
    float max_volume = 1.0f;
    bool smart_crossfade = true;
    bool smart_shuffle = false;
    bool follow_current = true;
    bool visualiser = true;
    std::vector<EqPreset> custom_eq_presets;
    bool agent_enabled = false;
    bool agent_allow_destructive = false;
    // Worked out when a record is made, from the user's Music folder at that moment.
    std::filesystem::path download_folder = settings::default_download_folder();

    bool operator==(const Settings&) const = default;
};

namespace settings {

inline constexpr std::size_t SETTINGS_FIELD_COUNT = 38;

// Limits of the fitted accessors below. The stored values are never changed by them.
inline constexpr float EQ_GAIN_LIMIT_DB = 12.0f;
inline constexpr float PREAMP_MIN_DB = -6.0f;
inline constexpr float PREAMP_MAX_DB = 12.0f;
inline constexpr std::uint32_t MAX_CROSSFADE_MS = 8000;
inline constexpr float MIN_RESTORE_WIDTH = 860.0f;
inline constexpr float MIN_RESTORE_HEIGHT = 560.0f;
inline constexpr float MAX_RESTORE_SIDE = 10000.0f;

Settings default_settings();

Settings load_settings();
// Io when the data directories can't be created or the file can't be written; Settings
// ("path contains invalid UTF-8 characters") when download_folder is not valid UTF-8. The old
// file stays on every failure.
Result<void> save_settings(const Settings& settings);

// The file's text as save_settings writes it.
Result<std::string> settings_to_json(const Settings& settings);

// "snow" when the stored theme is exactly "snow", else "ice".
std::string theme_name(const Settings& settings);
// The stored accent when it is exactly "ice", "gold", "rose", "mint" or "violet", else "ice".
std::string accent_name(const Settings& settings);

// Stored values fitted for use, so that no consumer sees NaN or an absurd value from a
// hand-edited file. Each gives what the consumer would otherwise compute itself:
// the equalizer gains, each clamped to -12..+12 dB, a value that is not finite as 0;
std::array<float, 5> eq_gains(const Settings& settings);
// the volume, 0..1, not finite as 0 (silence, never full scale);
float volume(const Settings& settings);
// the preamp, -6..+12 dB, not finite as 0;
float preamp_db(const Settings& settings);
// the volume cap, 0..1, not finite as 1;
float max_volume(const Settings& settings);
// the crossfade length, at most 8000 ms;
std::uint32_t crossfade_ms(const Settings& settings);
// the full-window size, each side within [860 or 560, 10000], not finite as the minimum.
std::array<float, 2> restore_size(const Settings& settings);

} // namespace settings

} // namespace fenwa
