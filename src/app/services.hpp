#pragma once

// The outside world as the application object sees it: one small interface per service of the
// operating system or of another subsystem. The application takes them at construction, so
// that tests hand in recording fakes and run without a window, a sound card or a session bus.
// A service the platform can't offer still has an object; it simply reports itself absent.

#include "agent/server/player_link.hpp"
#include "app/model/download_status.hpp"
#include "app/model/texture.hpp"
#include "app/model/window_drag.hpp"
#include "error/error.hpp"
#include "scan/scan.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"
#include "win/folder_watch.hpp"
#include "win/launcher_progress.hpp"
#include "win/mpris.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace fenwa::audio {
class Backend;
}

namespace fenwa::app {

// ---------------------------------------------------------------------------------------------
// Media transport controls (MPRIS on the session bus).

// The records of the desktop's media controls are the platform layer's own.
using MediaEvent = win::MediaEvent;
using MediaMetadata = win::MediaMetadata;
using MediaPlayback = win::MediaPlayback;

class MediaControls {
public:
    virtual ~MediaControls() = default;
    // Creates and attaches the controls for the window; nothing when they exist already.
    virtual void create(std::uint64_t window) = 0;
    virtual bool exists() const = 0;
    virtual void set_metadata(const MediaMetadata& metadata) = 0;
    virtual void set_playback(const MediaPlayback& playback) = 0;
    // Every queued request, oldest first; the queue is left empty.
    virtual std::vector<MediaEvent> drain_events() = 0;
};

// ---------------------------------------------------------------------------------------------
// Progress on the launcher entry of the window.

using ProgressKind = win::taskbar::ProgressKind;

class Taskbar {
public:
    virtual ~Taskbar() = default;
    virtual void init(std::uint64_t window) = 0;
    virtual void set_progress(ProgressKind kind, std::uint64_t completed, std::uint64_t total) = 0;
    // Removes the progress when any is shown.
    virtual void clear_progress() = 0;
};

// ---------------------------------------------------------------------------------------------
// The notification-area icon and its menu ("show", "play", "next", "prev", "quit").

class Tray {
public:
    virtual ~Tray() = default;
    // Creates the icon with the tooltip and the menu; false when the desktop has no area.
    virtual bool create() = 0;
    virtual bool exists() const = 0;
    virtual void set_tooltip(const std::string& text) = 0;
    // The icon's picture: plain without a song, else with the playing or paused badge.
    virtual void set_status(bool loaded, bool playing) = 0;
    // Menu ids chosen since the last call, oldest first; a double click is "show".
    virtual std::vector<std::string> drain_menu_events() = 0;
};

// ---------------------------------------------------------------------------------------------
// Native dialogs. Each blocks until the user answers; an empty answer is a cancel.

class Dialogs {
public:
    virtual ~Dialogs() = default;
    virtual std::optional<std::filesystem::path> pick_folder(const std::string& title) = 0;
    virtual std::vector<std::filesystem::path> pick_audio_files(const std::string& title) = 0;
    virtual std::optional<std::filesystem::path> pick_playlist(const std::string& title) = 0;
    virtual std::optional<std::filesystem::path> save_playlist(const std::string& title,
                                                               const std::string& file_name) = 0;
    // After an empty answer: the sentence for why no dialog could be shown at all (this desktop
    // offers none); none when the user simply cancelled.
    virtual std::optional<std::string> unavailable_reason() const { return std::nullopt; }
};

// ---------------------------------------------------------------------------------------------
// The download folder's dialog, on a thread of its own ("download-folder") so that the window
// keeps drawing while it is open. The thread may outlive the application: it owns what it uses.

class FolderPicker {
public:
    virtual ~FolderPicker() = default;
    // Shows one dialog starting in `current` and calls `wake` once its answer (a folder, or
    // none for a cancel) is sent. The receiving end of that one answer; none when the picker
    // can't be started.
    virtual std::optional<util::Receiver<std::optional<std::filesystem::path>>>
    start(std::function<void()> wake, std::filesystem::path current) = 0;
};

// ---------------------------------------------------------------------------------------------
// Opening a folder or an address with the desktop's default handler.

class Shell {
public:
    virtual ~Shell() = default;
    virtual Result<void> open_folder(const std::filesystem::path& folder) = 0;
    virtual Result<void> open_url(const std::string& url) = 0;
};

class Clipboard {
public:
    virtual ~Clipboard() = default;
    virtual Result<void> set_text(const std::string& text) = 0;
};

// ---------------------------------------------------------------------------------------------
// Commands to the program's own window.

class WindowCommands : public WindowDrag {
public:
    virtual ~WindowCommands() = default;
    // The X11 window id, 0 while there is none.
    virtual std::uint64_t native_id() const = 0;
    virtual void set_visible(bool visible) = 0;
    virtual bool visible() const = 0;
    virtual void focus() = 0;
    // Asks the frame loop to end after this frame.
    virtual void close() = 0;
    virtual void minimize() = 0;
    virtual void set_maximized(bool maximized) = 0;
    virtual bool maximized() const = 0;
    virtual void set_inner_size(float width, float height) = 0;
    virtual void set_min_inner_size(float width, float height) = 0;
    // The inner size in points, when the window has one.
    virtual std::optional<std::pair<float, float>> inner_size() const = 0;
};

// ---------------------------------------------------------------------------------------------
// Audio-device notifications: one-byte codes (0 default changed, 1 added, 2 removed, 3 state).

struct DeviceWatch {
    util::Receiver<std::uint8_t> events;
    // Dropping it stops the watcher.
    util::Sender<std::monostate> stop;
};

class DeviceWatcher {
public:
    virtual ~DeviceWatcher() = default;
    virtual DeviceWatch start() = 0;
};

// ---------------------------------------------------------------------------------------------
// Watching the library folders for changes. Every message, a change or an error, counts as a
// change.

using WatchEvent = win::WatchEvent;

// A running watcher. Dropping it ends every watch and its deliveries.
class FolderWatch {
public:
    virtual ~FolderWatch() = default;
    // Watches the folder and every folder below it, also those made later.
    virtual Result<void> watch(const std::filesystem::path& root) = 0;
};

struct FolderWatchStarted {
    std::unique_ptr<FolderWatch> watcher;
    util::Receiver<WatchEvent> events;
};

class FolderWatcher {
public:
    virtual ~FolderWatcher() = default;
    // A watcher without watches yet, and the receiving end of its messages.
    virtual Result<FolderWatchStarted> start() = 0;
};

// ---------------------------------------------------------------------------------------------
// One library scan on a thread of its own.

class ScanSpawner {
public:
    virtual ~ScanSpawner() = default;
    virtual util::Receiver<ScanEvent> spawn(std::filesystem::path db_path,
                                            std::vector<std::filesystem::path> roots,
                                            bool auto_remove_missing) = 0;
};

// ---------------------------------------------------------------------------------------------
// Decoding stored covers for display, off the UI thread.

struct DecodedPicture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<std::uint8_t> rgba;
};

struct ArtworkResult {
    std::string hash;
    std::optional<DecodedPicture> picture; // none: neither stored size could be loaded
};

struct ArtworkChannels {
    util::Sender<std::string> requests;
    util::Receiver<ArtworkResult> results;
};

class ArtworkWorker {
public:
    virtual ~ArtworkWorker() = default;
    // `wake` is called after every result. None when the thread can't be started.
    virtual std::optional<ArtworkChannels> start(std::function<void()> wake) = 0;
};

// ---------------------------------------------------------------------------------------------
// The GUI toolkit as the cover cache sees it: its textures (OpenGL ones in the program) and the
// covers the UI drew in the previous frame.

class GuiTextures {
public:
    virtual ~GuiTextures() = default;
    // A texture of straight-alpha RGBA rows, filtered linearly both ways; none when it can't be
    // made.
    virtual std::optional<Texture> create(const std::string& name, std::uint32_t width,
                                          std::uint32_t height,
                                          std::span<const std::uint8_t> rgba) = 0;
    virtual void free(const Texture& texture) = 0;
    // The artwork keys the UI asked for while drawing ("visible-artwork-requests"), taken out
    // so that the next frame starts with an empty set.
    virtual std::vector<std::string> take_artwork_requests() = 0;
};

// ---------------------------------------------------------------------------------------------
// The agent server: while its handle lives it serves loopback clients and writes
// "listen.json"; dropping the handle shuts it down and deletes the file.

class AgentServerHandle {
public:
    virtual ~AgentServerHandle() = default;
    virtual std::uint16_t port() const = 0;
};

class AgentServer {
public:
    virtual ~AgentServer() = default;
    // Commands that need the player arrive on the receiving end of `requests`, which the
    // application keeps and drains; `wake` is called after each request queued for it.
    virtual Result<std::unique_ptr<AgentServerHandle>>
    start(agent::server::AgentRequestSender requests, std::function<void()> wake,
          std::shared_ptr<std::atomic<bool>> allow_destructive) = 0;
    // The last four characters of the stored token; empty without one.
    virtual std::string token_hint() = 0;
};

// ---------------------------------------------------------------------------------------------
// The YouTube audio download.

struct DownloadRequest {
    std::string url;
    std::filesystem::path destination;
    std::optional<std::int64_t> playlist_id;
    std::filesystem::path db_path;
    std::filesystem::path tools_dir;
};

// A running download. Dropping it cancels the job unless its import has begun, and waits for
// its thread.
class DownloadJob {
public:
    virtual ~DownloadJob() = default;
    virtual DownloadStatus status() const = 0;
    virtual void cancel() = 0;
};

class DownloadStarter {
public:
    virtual ~DownloadStarter() = default;
    // Fails with a sentence for the user.
    virtual std::expected<std::unique_ptr<DownloadJob>, std::string>
    start(const DownloadRequest& request) = 0;
};

// ---------------------------------------------------------------------------------------------
// The process's memory use, for the memory checkpoints.

struct MemoryReading {
    std::uint64_t resident_bytes = 0;
    std::uint64_t peak_bytes = 0;
};

class MemoryProbe {
public:
    virtual ~MemoryProbe() = default;
    virtual std::optional<MemoryReading> read() = 0;
};

// ---------------------------------------------------------------------------------------------

struct Services {
    util::Clock* clock = nullptr;
    std::shared_ptr<audio::Backend> audio;
    std::unique_ptr<MediaControls> media;
    std::unique_ptr<Taskbar> taskbar;
    std::unique_ptr<Tray> tray;
    std::unique_ptr<Dialogs> dialogs;
    std::unique_ptr<FolderPicker> folder_picker;
    std::unique_ptr<Shell> shell;
    std::unique_ptr<Clipboard> clipboard;
    std::unique_ptr<WindowCommands> window;
    std::unique_ptr<DeviceWatcher> device_watcher;
    std::unique_ptr<FolderWatcher> folder_watcher;
    std::unique_ptr<ScanSpawner> scans;
    std::unique_ptr<ArtworkWorker> artwork;
    std::unique_ptr<GuiTextures> textures;
    std::unique_ptr<AgentServer> agent;
    std::unique_ptr<DownloadStarter> download;
    std::unique_ptr<MemoryProbe> memory;
};

// The services of the running program: the desktop's own (linux_services.hpp), the system
// clock, the SDL audio backend, the real scan thread, and for every service that has no Linux
// form yet an object that does nothing and logs nothing (an empty dialog answer, no watcher
// events).
Services program_services();

// Fills every empty slot of `services` with the do-nothing form (the clock with the system
// clock, the audio with the SDL backend, the scans with the real scan thread).
void fill_missing_services(Services& services);

} // namespace fenwa::app
