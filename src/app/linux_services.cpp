/*
 * Supplies the Linux implementations of the program's service interfaces. Each class adapts one
 * win:: or host:: helper to its interface, and the factory functions hand them out as unique_ptrs.
 * program_services gathers them into one Services value and runs fill_missing_services last. Media
 * controls, tray and folder watcher are given host::wake_from_any_thread, so input queued on their
 * own threads wakes the window. The file also turns /proc/self/status into resident and peak
 * memory in bytes.
 */
#include "app/linux_services.hpp"

#include "app/agent_service.hpp"
#include "app/worker_threads.hpp"
#include "fsutil/fsutil.hpp"
#include "host/gl_texture.hpp"
#include "host/host.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"
#include "win/default_handler.hpp"
#include "win/file_dialogs.hpp"
#include "win/folder_watch.hpp"
#include "win/mmdev.hpp"
#include "win/status_notifier.hpp"
#include "win/tray_badge.hpp"

#include <charconv>
#include <mutex>

namespace fenwa::app {

namespace {

constexpr const char* WIN_TARGET = "fenwa_music::win";

// Input from mpris_ is pushed into events_, a queue shared with it, and drain_events returns
// whatever that queue's drain gives.
class MprisMediaControls final : public MediaControls {
public:
    explicit MprisMediaControls(std::function<void()> wake)
        : events_(std::make_shared<win::MediaEventQueue>()), mpris_(events_, std::move(wake)) {}

    // The numeric argument is ignored.
    void create(std::uint64_t) override { mpris_.create(); }
    bool exists() const override { return mpris_.exists(); }
    void set_metadata(const MediaMetadata& metadata) override { mpris_.set_metadata(metadata); }
    void set_playback(const MediaPlayback& playback) override { mpris_.set_playback(playback); }
    std::vector<MediaEvent> drain_events() override { return events_->drain(); }

private:
    // Declared before mpris_ so it is built before the constructor hands it to mpris_; swapping
    // the two members would pass it before it exists.
    std::shared_ptr<win::MediaEventQueue> events_;
    win::Mpris mpris_;
};

class LauncherTaskbar final : public Taskbar {
public:
    void init(std::uint64_t window) override { progress_.init(window); }
    void set_progress(ProgressKind kind, std::uint64_t completed, std::uint64_t total) override {
        progress_.set_progress(kind, completed, total);
    }
    void clear_progress() override { progress_.clear_progress(); }

private:
    win::taskbar::LauncherProgress progress_;
};

class StatusNotifierTrayIcon final : public Tray {
public:
    explicit StatusNotifierTrayIcon(std::function<void()> wake) : tray_(std::move(wake)) {}

    // No tray is created when the picture cannot be decoded, and create then reports false.
    bool create() override {
        auto picture = win::decode_tray_picture();
        return picture && tray_.create("Fenwa Music", *picture);
    }
    bool exists() const override { return tray_.exists(); }
    void set_tooltip(const std::string& text) override { tray_.set_tooltip(text); }
    void set_status(bool loaded, bool playing) override {
        // A loaded track shows the badge composed for the playing state; otherwise the plain
        // picture is shown. When no picture comes back, the current icon is kept and only a trace
        // is logged.
        auto picture = loaded ? win::compose_tray_badge(playing) : win::decode_tray_picture();
        if (!picture) {
            FENWA_TRACE(WIN_TARGET, "tray icon composition returned no image");
            return;
        }
        tray_.set_icon(*picture);
    }
    std::vector<std::string> drain_menu_events() override { return tray_.drain_menu_events(); }

private:
    win::StatusNotifierTray tray_;
};

class PulseDeviceWatcher final : public DeviceWatcher {
public:
    DeviceWatch start() override {
        // Device events go through an unbounded channel; the stop channel holds one message.
        auto [events_tx, events_rx] = util::unbounded<std::uint8_t>();
        auto [stop_tx, stop_rx] = util::bounded<std::monostate>(1);
        // Never joined: the thread ends once the App drops its stop sender.
        try {
            util::spawn_thread("fenwa-mmdev", [events = std::move(events_tx),
                                               stop = std::move(stop_rx)]() mutable {
                win::mmdev::watch_endpoints(std::move(events), std::move(stop));
            }).detach();
        } catch (const std::system_error& error) {
            FENWA_WARN("fenwa_music::app", "couldn't start audio device watcher",
                       log::display("error", error.what()));
        }
        return DeviceWatch{std::move(events_rx), std::move(stop_tx)};
    }
};

class InotifyFolderWatcher final : public FolderWatcher {
public:
    explicit InotifyFolderWatcher(std::function<void()> wake) : wake_(std::move(wake)) {}

    Result<FolderWatchStarted> start() override {
        // started holds the platform watch in first and a second part that is handed back
        // unchanged.
        auto started = win::FolderWatch::start(win::FolderWatchOptions{wake_, std::nullopt});
        if (!started)
            return std::unexpected(started.error());
        // Adapts the platform watch to the FolderWatch interface by forwarding watch(root).
        struct Watch final : FolderWatch {
            std::unique_ptr<win::FolderWatch> inner;
            Result<void> watch(const std::filesystem::path& root) override {
                return inner->watch(root);
            }
        };
        auto watch = std::make_unique<Watch>();
        watch->inner = std::move(started->first);
        return FolderWatchStarted{std::move(watch), std::move(started->second)};
    }

private:
    std::function<void()> wake_;
};

// The extensions the open-files dialog offers under "Audio"; only pick_audio_files uses this
// filter.
const win::dialogs::FileFilter AUDIO_FILTER{
    "Audio", {"mp3", "flac", "wav", "wave", "ogg", "oga", "m4a", "aac", "mp4", "aiff", "aif"}};
const win::dialogs::FileFilter PLAYLIST_FILTER{"Playlist", {"m3u8", "m3u"}};

// reason_ describes only the latest dialog: each show clears it and sets it only when the dialog
// was unavailable, so unavailable_reason after a cancel is empty. The dialog itself runs outside
// the lock, and mutex_ guards reason_ alone.
class DesktopDialogs final : public Dialogs {
public:
    std::optional<std::filesystem::path> pick_folder(const std::string& title) override {
        return first(show({win::dialogs::DialogKind::Folder, title, {}, {}, {}}));
    }
    std::vector<std::filesystem::path> pick_audio_files(const std::string& title) override {
        return show({win::dialogs::DialogKind::OpenFiles, title, {AUDIO_FILTER}, {}, {}});
    }
    std::optional<std::filesystem::path> pick_playlist(const std::string& title) override {
        return first(show({win::dialogs::DialogKind::OpenFile, title, {PLAYLIST_FILTER}, {}, {}}));
    }
    std::optional<std::filesystem::path> save_playlist(const std::string& title,
                                                       const std::string& file_name) override {
        return first(
            show({win::dialogs::DialogKind::Save, title, {PLAYLIST_FILTER}, {}, file_name}));
    }
    std::optional<std::string> unavailable_reason() const override {
        std::lock_guard lock(mutex_);
        return reason_;
    }

private:
    std::vector<std::filesystem::path> show(const win::dialogs::DialogRequest& request) {
        auto result = win::dialogs::show_dialog(request);
        std::lock_guard lock(mutex_);
        reason_.reset();
        if (result.outcome == win::dialogs::Outcome::Unavailable)
            reason_ = std::string(win::dialogs::NO_DIALOG_MESSAGE);
        return std::move(result.paths);
    }
    // Only the first path is kept; an empty result gives none.
    static std::optional<std::filesystem::path> first(std::vector<std::filesystem::path> paths) {
        if (paths.empty())
            return std::nullopt;
        return std::move(paths.front());
    }

    mutable std::mutex mutex_;
    std::optional<std::string> reason_;
};

class XdgShell final : public Shell {
public:
    Result<void> open_folder(const std::filesystem::path& folder) override {
        return win::open_path(folder);
    }
    Result<void> open_url(const std::string& url) override { return win::open_address(url); }
};

class GlTextures final : public GuiTextures {
public:
    // The name is unused, and an upload that returns id 0 counts as failed and gives none.
    std::optional<Texture> create(const std::string&, std::uint32_t width, std::uint32_t height,
                                  std::span<const std::uint8_t> rgba) override {
        auto id = host::upload_rgba_texture(width, height, rgba);
        if (id == 0)
            return std::nullopt;
        return Texture{id, static_cast<int>(width), static_cast<int>(height)};
    }
    void free(const Texture& texture) override { host::delete_texture(texture.id); }
    // The program's UI keeps its requests in the toolkit, where the frame takes them.
    std::vector<std::string> take_artwork_requests() override { return {}; }
};

class ProcMemoryProbe final : public MemoryProbe {
public:
    std::optional<MemoryReading> read() override {
        // Reads at most 1 MiB (1 << 20 bytes) of the status file and views the bytes as text.
        auto text = fsutil::read_capped("/proc/self/status", 1 << 20);
        if (!text)
            return std::nullopt;
        return parse_proc_status(
            std::string_view(reinterpret_cast<const char*>(text->data()), text->size()));
    }
};

// Uses the first line that starts with name followed directly by a colon, so "VmRSS" skips a line
// such as "VmRSSx:". After the colon, spaces and tabs are skipped and the leading digits are read
// as KiB: "VmRSS:\t  1536 kB" gives 1536 × 1024 = 1572864 bytes. A matching line without digits
// ends the search with none, and values above UINT64_MAX / 1024 saturate to UINT64_MAX.
std::optional<std::uint64_t> kib_field(std::string_view status, std::string_view name) {
    std::size_t at = 0;
    while (at < status.size()) {
        // The last line may lack a newline; find then gives npos and min clamps it to the end of
        // the text.
        const auto end = std::min(status.find('\n', at), status.size());
        auto line = status.substr(at, end - at);
        at = end + 1;
        if (!line.starts_with(name) || line.size() <= name.size() || line[name.size()] != ':')
            continue;
        line.remove_prefix(name.size() + 1);
        while (!line.empty() && (line.front() == ' ' || line.front() == '\t'))
            line.remove_prefix(1);
        std::uint64_t kib = 0;
        auto [ptr, ec] = std::from_chars(line.data(), line.data() + line.size(), kib);
        if (ec != std::errc{} || ptr == line.data())
            return std::nullopt;
        if (kib > UINT64_MAX / 1024)
            return UINT64_MAX;
        return kib * 1024;
    }
    return std::nullopt;
}

} // namespace

// Both values come back in bytes, as kib_field converts them.
std::optional<MemoryReading> parse_proc_status(std::string_view status) {
    auto resident = kib_field(status, "VmRSS");
    auto peak = kib_field(status, "VmHWM");
    if (!resident || !peak)
        return std::nullopt;
    return MemoryReading{*resident, *peak};
}

Services program_services() {
    Services s;
    s.media = linux_media_controls(host::wake_from_any_thread);
    s.taskbar = linux_taskbar();
    s.tray = linux_tray(host::wake_from_any_thread);
    s.device_watcher = linux_device_watcher();
    s.folder_watcher = linux_folder_watcher(host::wake_from_any_thread);
    s.memory = proc_memory_probe();
    s.agent = loopback_agent_server();
    s.artwork = thread_artwork_worker();
    s.dialogs = desktop_dialogs();
    // The folder picker wraps its own desktop folder dialog in thread_folder_picker, apart from
    // the Dialogs service above.
    s.folder_picker = thread_folder_picker(desktop_folder_dialog());
    s.shell = xdg_shell();
    s.textures = gl_textures();
    // Runs last, after every slot set here.
    fill_missing_services(s);
    return s;
}

std::unique_ptr<MediaControls> linux_media_controls(std::function<void()> wake) {
    return std::make_unique<MprisMediaControls>(std::move(wake));
}

std::unique_ptr<Taskbar> linux_taskbar() {
    return std::make_unique<LauncherTaskbar>();
}

std::unique_ptr<Tray> linux_tray(std::function<void()> wake) {
    return std::make_unique<StatusNotifierTrayIcon>(std::move(wake));
}

std::unique_ptr<DeviceWatcher> linux_device_watcher() {
    return std::make_unique<PulseDeviceWatcher>();
}

std::unique_ptr<FolderWatcher> linux_folder_watcher(std::function<void()> wake) {
    return std::make_unique<InotifyFolderWatcher>(std::move(wake));
}

std::unique_ptr<Dialogs> desktop_dialogs() {
    return std::make_unique<DesktopDialogs>();
}

std::unique_ptr<Shell> xdg_shell() {
    return std::make_unique<XdgShell>();
}

std::unique_ptr<GuiTextures> gl_textures() {
    return std::make_unique<GlTextures>();
}

std::unique_ptr<MemoryProbe> proc_memory_probe() {
    return std::make_unique<ProcMemoryProbe>();
}

} // namespace fenwa::app
