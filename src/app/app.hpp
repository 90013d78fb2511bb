#pragma once

// The application object: one for the whole run, owned by the window host and used only on the
// UI thread. It holds every piece of the player's state; other threads reach it only through
// the channels below and the few shared records (the equalizer, the analyser, the
// allow-destructive flag, the media-event queue, the download status).

#include "agent/server/player_link.hpp"
#include "app/model/download_status.hpp"
#include "app/model/snapshot.hpp"
#include "app/model/texture.hpp"
#include "app/model/ui_state.hpp"
#include "app/services.hpp"
#include "db/connection.hpp"
#include "db/lists.hpp"
#include "db/stats.hpp"
#include "db/track.hpp"
#include "engine/engine.hpp"
#include "host/host.hpp"
#include "queue/queue.hpp"
#include "scan/scan.hpp"
#include "settings/settings.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace fenwa {
struct AnalyserTap;
}

namespace fenwa::ui::toolkit {
class Context;
}

namespace fenwa::db {
class SearchWorker;
}

namespace fenwa::app {

inline constexpr std::string_view LOG_TARGET = "fenwa_music::app";

// The media transport controls and what they were last told.
struct MediaControlsState {
    std::unique_ptr<MediaControls> controls;
};

// What the media controls were last handed: the song, the whole seconds of the position and
// the play state.
struct MediaShown {
    bool loaded = false;
    db::TrackId track_id = 0;
    std::uint64_t position_secs = 0;
    bool playing = false;
    bool operator==(const MediaShown&) const = default;
};

// The launcher-entry progress and what it last showed.
struct TaskbarState {
    std::unique_ptr<Taskbar> list;
    ProgressKind last_kind = ProgressKind::None;
    std::uint64_t last_completed = 0;
    std::uint64_t last_total = 0;
};

// The notification-area icon and what it last showed.
struct TrayState {
    struct Shown {
        bool loaded = false;
        std::optional<db::TrackId> track_id;
        bool playing = false;
        bool operator==(const Shown&) const = default;
    };
    std::unique_ptr<Tray> icon;
    std::optional<Shown> shown;
};

// A playlist file read by `open_paths`, made into a playlist once the scan has imported its
// songs.
struct PendingPlaylistImport {
    std::string name;
    std::vector<std::filesystem::path> paths;
};

// What the program was started with.
struct StartOptions {
    bool profile_memory = false;
    // Paths given on the command line that exist.
    std::vector<std::filesystem::path> paths;
};

class App final : public host::Application {
public:
    // Takes the services over and fills the fields with their values before the first frame,
    // from the open library and the loaded settings. The ordered start-up that opens them is
    // `new_app`.
    App(Services services, db::Connection db, Settings settings, StartOptions options);
    // Releases the fields that hold resources in the fixed order written out in the body.
    ~App() override;
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    void frame_logic(host::Context& ctx) override;
    void frame_ui(host::Context& ctx) override;
    void on_save() override;
    void on_exit() override;
    std::chrono::seconds auto_save_interval() const override;
    std::array<float, 4> clear_color() const override;

    // --- Seams ---
    util::Clock& clock;
    std::shared_ptr<audio::Backend> audio_backend;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<FolderPicker> folder_picker;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<WindowCommands> window;
    std::unique_ptr<DeviceWatcher> device_watcher;
    std::unique_ptr<FolderWatcher> folder_watcher_service;
    std::unique_ptr<ScanSpawner> scans;
    std::unique_ptr<ArtworkWorker> artwork_service;
    std::unique_ptr<GuiTextures> textures;
    std::unique_ptr<AgentServer> agent_service;
    std::unique_ptr<DownloadStarter> download_service;
    std::unique_ptr<MemoryProbe> memory_probe;

    // --- Library connection and lists ---
    db::Connection db;
    std::vector<db::Track> tracks;
    std::vector<db::Track> playlist_tracks;
    std::vector<db::AlbumRow> albums;
    std::vector<db::ArtistRow> artists;
    std::vector<db::GenreRow> genres;
    std::vector<db::PlaylistSummary> playlists;
    std::vector<db::Folder> folders;
    std::vector<db::DuplicateGroup> duplicates;
    db::LibraryStats stats;

    // --- Queue and playback ---
    Queue queue;
    std::vector<db::Track> queue_rows;
    std::optional<db::Track> now_playing;
    std::unique_ptr<Engine> engine; // never null while the App lives
    bool playing = false;
    std::shared_ptr<AnalyserTap> analyser;
    std::vector<std::string> output_devices;
    std::vector<std::filesystem::path> pending_play_paths;

    // --- Settings and look ---
    // The UI toolkit of the window; none in a run without a window.
    std::unique_ptr<ui::toolkit::Context> toolkit;
    Settings settings;
    // The colours last applied to the toolkit.
    ui::ThemeColors theme_colors;
    std::optional<Texture> logo;
    std::shared_ptr<std::atomic<bool>> allow_destructive;

    // --- View and UI state ---
    UiState ui;

    // --- Channels and worker handles ---
    util::Receiver<std::uint8_t> device_events;
    util::Sender<std::monostate> device_watcher_stop;
    std::optional<ArtworkChannels> artwork_worker;
    std::optional<util::Receiver<ScanEvent>> scan_events;
    std::optional<util::Receiver<std::optional<std::filesystem::path>>> folder_pick;
    std::unique_ptr<FolderWatch> folder_watcher;
    std::optional<util::Receiver<WatchEvent>> watch_events;
    // The search thread, started with the first search, and the text it is asked for.
    std::unique_ptr<db::SearchWorker> search_worker;
    std::optional<std::string> search_pending;

    // --- Agent ---
    // Commands from the agent server's connection threads. The sender is kept only to hand a
    // copy to each server started.
    agent::server::AgentRequestReceiver agent_requests;
    agent::server::AgentRequestSender agent_request_sender;
    std::unique_ptr<AgentServerHandle> agent_server;
    std::optional<util::Instant> agent_retry_at;
    std::string agent_token_hint;

    // --- Download ---
    std::unique_ptr<DownloadJob> download_job;
    DownloadStatus download_status;

    // --- Operating-system integration ---
    MediaControlsState media;
    TaskbarState taskbar;
    TrayState tray;
    bool window_ready = false;

    // --- Timers, counters and flags of the per-frame logic ---
    util::Instant started_at;
    bool profile_memory = false;
    bool view_rows_dirty = false;
    bool queue_rows_dirty = true;
    bool stats_dirty = true;

    std::uint32_t seek_failures = 0;
    std::vector<PendingPlaylistImport> pending_playlist_imports;
    std::vector<std::filesystem::path> queued_scan_roots;
    bool library_notice_shown = false;
    bool save_notice_shown = false;
    std::uint8_t memory_checkpoint_stage = 0;
    // The window-size rules have run since start-up or the last mini-player switch.
    bool window_size_applied = false;
    bool watch_dirty = false;
    std::optional<util::Instant> last_watch_event;
    std::optional<util::Instant> scan_started_at;
    // The running scan: its status line, its found and done counts, and whether it was
    // started quietly.
    std::optional<std::string> scan_status;
    std::size_t scan_found = 0;
    std::size_t scan_done = 0;
    bool scan_quiet = false;
    std::optional<util::Instant> sleep_deadline;
    bool rescan_refresh_pending = false;
    bool health_dirty = true;
    std::uint32_t duplicate_count = 0;
    std::uint64_t artwork_cache_bytes = 0;
    bool duplicates_dirty = false;
    std::optional<std::string> cover_key;
    std::optional<Rgba8> cover_accent;
    std::vector<db::Track> palette_results;
    std::string last_palette_query;
    ArtworkTextures artwork_textures;
    std::vector<std::string> artwork_lru; // least recently used first
    std::unordered_map<std::string, Rgba8> accent_cache;
    std::unordered_set<std::string> artwork_in_flight;
    std::unordered_set<std::string> artwork_failed;
    // None: nothing shown yet, the same as an empty record.
    std::optional<MediaShown> media_shown;
    util::Instant last_autosave;

    // The last PlayFromIndex carried out, so that the second push of one double click is not a
    // second start.
    struct LastPlayFromIndex {
        std::vector<db::TrackId> ids;
        std::size_t index = 0;
        util::Instant at;
    };
    std::optional<LastPlayFromIndex> last_play_from_index;
};

} // namespace fenwa::app
