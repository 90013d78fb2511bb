#pragma once

// The read-only picture of the application that the UI draws from each frame, and what the
// frame shell receives. Small values are copied; lists, texts and the now-playing row are
// viewed, so building it costs the same whatever the library's size. It must not be used once
// the frame's actions are being carried out, since they change what it views.

#include "app/model/action/action.hpp"
#include "app/model/download_status.hpp"
#include "app/model/texture.hpp"
#include "app/model/ui_state.hpp"
#include "app/model/window_drag.hpp"
#include "db/lists.hpp"
#include "db/stats.hpp"
#include "db/track.hpp"
#include "settings/settings.hpp"
#include "ui/theme/theme.hpp"

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace fenwa {

struct AnalyserTap;

namespace host {
class Context;
}

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    bool operator==(const Rgba8&) const = default;
};

struct UiSnapshot {
    using Duration = std::chrono::nanoseconds;

    // --- Playback ---
    std::optional<std::size_t> current_entry; // list position of the queue's current entry
    const db::Track* now_playing = nullptr;
    Duration position{0};
    Duration duration{0};
    bool duration_known = false;
    bool playing = false;
    std::size_t queue_len = 0;
    bool shuffle = false;
    RepeatMode repeat = RepeatMode::Off;
    std::optional<Duration> sleep_remaining;
    std::optional<std::string_view> lyrics;
    std::optional<Rgba8> cover_accent;
    const AnalyserTap* analyser = nullptr;

    // --- Library lists ---
    std::span<const db::Track> tracks;
    std::span<const db::Track> playlist_tracks;
    std::span<const db::Track> queue_rows;
    std::span<const db::Track> palette_results;
    std::span<const db::AlbumRow> albums;
    std::span<const db::ArtistRow> artists;
    std::span<const db::GenreRow> genres;
    std::span<const db::PlaylistSummary> playlists;
    std::span<const db::Folder> folders;
    std::span<const db::DuplicateGroup> duplicates;
    const db::Track* inspector_row = nullptr;
    db::LibraryStats stats;
    std::uint32_t duplicate_count = 0;
    std::uint64_t artwork_cache_bytes = 0;

    // --- Settings, fitted for display (the stored settings are not changed) ---
    float volume = 0.0f; // as stored
    bool muted = false;
    std::uint32_t crossfade_ms = 0;
    std::array<float, 5> eq_gains_db{};
    float preamp_db = 0.0f;
    float max_volume = 1.0f;
    std::string_view theme;   // "ice" or "snow"
    std::string_view accent;  // "ice", "gold", "rose", "mint" or "violet"
    std::string_view density; // "comfortable" or "compact"
    std::span<const EqPreset> custom_eq_presets;
    std::optional<std::string_view> output_device;
    const std::filesystem::path* download_folder = nullptr;
    bool replaygain = false;
    bool gapless = false;
    bool eq_enabled = false;
    bool smart_crossfade = false;
    bool smart_shuffle = false;
    bool follow_current = false;
    bool visualiser = false;
    bool watch_folders = false;
    bool auto_remove_missing = false;
    bool remember_session = false;
    bool restore_playback = false;
    bool minimize_to_tray = false;
    bool compact_mode = false;
    bool agent_enabled = false;
    bool agent_allow_destructive = false;

    // --- Window, agent and services ---
    bool maximized = false;
    bool tray_available = false;
    bool lyrics_open = false;
    bool folder_pick_open = false;
    bool agent_running = false;
    std::optional<std::uint16_t> agent_port;
    std::string_view agent_token_hint;
    const DownloadStatus* download_status = nullptr;
    std::span<const std::string> output_devices;
    const ui::ThemeColors* theme_colors = nullptr;
    std::string_view version = "1.0.0";
};

// The frame's list of actions, carried out in push order after the UI pass.
using ActionList = std::vector<Action>;

using ArtworkTextures = std::unordered_map<std::string, Texture>;

// What the frame shell receives every frame.
struct ShellCtx {
    UiState& ui;
    const UiSnapshot& snapshot;
    const ui::ThemeColors& colors;
    const ArtworkTextures& artwork_textures;
    ActionList& actions;
    const std::optional<Texture>& logo;
    host::Context& host;
    // The frame's time step, at most 0.1 s.
    float dt = 0.0f;
    // Where the title bar and the resize edges hand their drags; none in a window-less run.
    app::WindowDrag* window = nullptr;
};

} // namespace fenwa
