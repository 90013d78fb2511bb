/*
 * Fills every service slot the caller left empty so that the application never has to test for a
 * missing service. Slots already set are left as they are, so the host installs its own platform
 * services before calling fill_missing_services. The clock and the audio output get working system
 * defaults, and scans get a spawner that runs scan::spawn_scan. Every other slot gets an
 * implementation that does nothing, returns nothing, or reports that the feature is unavailable.
 */
#include "app/services.hpp"

#include "audio/output.hpp"
#include "scan/scan.hpp"

namespace fenwa::app {

namespace {

// Reports that no controls exist and yields no events, so each drain of media events finds nothing
// to handle.
class NoMediaControls final : public MediaControls {
public:
    void create(std::uint64_t) override {}
    bool exists() const override { return false; }
    void set_metadata(const MediaMetadata&) override {}
    void set_playback(const MediaPlayback&) override {}
    std::vector<MediaEvent> drain_events() override { return {}; }
};

// Every taskbar call is accepted and ignored; no progress is ever shown.
class NoTaskbar final : public Taskbar {
public:
    void init(std::uint64_t) override {}
    void set_progress(ProgressKind, std::uint64_t, std::uint64_t) override {}
    void clear_progress() override {}
};

class NoTray final : public Tray {
public:
    // Creation always fails and exists stays false, so there is never an icon whose menu could
    // send events.
    bool create() override { return false; }
    bool exists() const override { return false; }
    void set_tooltip(const std::string&) override {}
    void set_status(bool, bool) override {}
    std::vector<std::string> drain_menu_events() override { return {}; }
};

class NoDialogs final : public Dialogs {
public:
    // Every picker returns nothing chosen: an empty optional, or an empty list of files.
    std::optional<std::filesystem::path> pick_folder(const std::string&) override { return {}; }
    std::vector<std::filesystem::path> pick_audio_files(const std::string&) override { return {}; }
    std::optional<std::filesystem::path> pick_playlist(const std::string&) override { return {}; }
    std::optional<std::filesystem::path> save_playlist(const std::string&,
                                                       const std::string&) override {
        return {};
    }
};

// Answers at once as a cancelled dialog would.
class NoFolderPicker final : public FolderPicker {
public:
    std::optional<util::Receiver<std::optional<std::filesystem::path>>>
    start(std::function<void()>, std::filesystem::path) override {
        // The one-slot channel is filled before its receiver is handed back, so the caller's first
        // receive already finds nullopt; the wake callback passed to start is never called.
        auto [tx, rx] = util::make_channel<std::optional<std::filesystem::path>>(std::size_t{1});
        (void)tx.try_send(std::nullopt);
        return std::move(rx);
    }
};

class NoShell final : public Shell {
public:
    // Both shell actions fail with a message meant for the user rather than doing nothing
    // silently.
    Result<void> open_folder(const std::filesystem::path&) override {
        return std::unexpected(AppError::Message{"Opening folders isn't available yet."});
    }
    Result<void> open_url(const std::string&) override {
        return std::unexpected(AppError::Message{"Opening links isn't available yet."});
    }
};

class NoClipboard final : public Clipboard {
public:
    // Copying always fails, so callers reach their error path instead of assuming the text was
    // copied.
    Result<void> set_text(const std::string&) override {
        return std::unexpected(AppError::Message{"The clipboard isn't available."});
    }
};

class NoWindow final : public WindowCommands {
public:
    // Zero is the native id because there is no native window behind these commands.
    std::uint64_t native_id() const override { return 0; }
    // Visibility and maximized state are remembered so each getter echoes the last setter; the
    // window starts visible and not maximized.
    void set_visible(bool v) override { visible_ = v; }
    bool visible() const override { return visible_; }
    void focus() override {}
    void close() override {}
    void minimize() override {}
    void set_maximized(bool m) override { maximized_ = m; }
    bool maximized() const override { return maximized_; }
    void set_inner_size(float, float) override {}
    void set_min_inner_size(float, float) override {}
    std::optional<std::pair<float, float>> inner_size() const override { return {}; }
    void begin_move() override {}
    void begin_resize(ResizeDirection) override {}

private:
    bool visible_ = true;
    bool maximized_ = false;
};

// Keeps the far ends of both channels, so the application sees an open, silent watcher.
class NoDeviceWatcher final : public DeviceWatcher {
public:
    DeviceWatch start() override {
        // The events channel is made without a capacity and the stop channel with one slot. Each
        // start replaces the kept ends, dropping those of any earlier watch.
        auto [events_tx, events_rx] = util::make_channel<std::uint8_t>(std::nullopt);
        auto [stop_tx, stop_rx] = util::make_channel<std::monostate>(std::size_t{1});
        events_ = std::move(events_tx);
        stop_ = std::move(stop_rx);
        return DeviceWatch{std::move(events_rx), std::move(stop_tx)};
    }

private:
    util::Sender<std::uint8_t> events_;
    util::Receiver<std::monostate> stop_;
};

class NoFolderWatcher final : public FolderWatcher {
public:
    Result<FolderWatchStarted> start() override {
        auto [tx, rx] = util::make_channel<WatchEvent>(std::nullopt);
        // Idle accepts every path and holds the sender itself, so the event receiver stays open
        // exactly as long as the returned watch object lives.
        struct Idle final : FolderWatch {
            Result<void> watch(const std::filesystem::path&) override { return {}; }
            util::Sender<WatchEvent> keep;
        };
        auto idle = std::make_unique<Idle>();
        idle->keep = std::move(tx);
        return FolderWatchStarted{std::move(idle), std::move(rx)};
    }
};

// The one default here that does real work: scans go through scan::spawn_scan with the arguments
// passed unchanged.
class ThreadScanSpawner final : public ScanSpawner {
public:
    util::Receiver<ScanEvent> spawn(std::filesystem::path db_path,
                                    std::vector<std::filesystem::path> roots,
                                    bool auto_remove_missing) override {
        return scan::spawn_scan(std::move(db_path), std::move(roots), auto_remove_missing);
    }
};

class NoArtworkWorker final : public ArtworkWorker {
public:
    // An empty optional means no artwork worker was started.
    std::optional<ArtworkChannels> start(std::function<void()>) override { return std::nullopt; }
};

class NoGuiTextures final : public GuiTextures {
public:
    // Texture creation always fails and no artwork is ever requested.
    std::optional<Texture> create(const std::string&, std::uint32_t, std::uint32_t,
                                  std::span<const std::uint8_t>) override {
        return std::nullopt;
    }
    void free(const Texture&) override {}
    std::vector<std::string> take_artwork_requests() override { return {}; }
};

class NoAgentServer final : public AgentServer {
public:
    // Starting always fails with a user message, and token_hint gives an empty string.
    Result<std::unique_ptr<AgentServerHandle>> start(agent::server::AgentRequestSender,
                                                     std::function<void()>,
                                                     std::shared_ptr<std::atomic<bool>>) override {
        return std::unexpected(AppError::Message{"The agent interface isn't available yet."});
    }
    std::string token_hint() override { return {}; }
};

class NoDownload final : public DownloadStarter {
public:
    std::expected<std::unique_ptr<DownloadJob>, std::string>
    start(const DownloadRequest&) override {
        // The failure is a plain string here, not an AppError as in the shell and agent services.
        return std::unexpected(std::string("YouTube downloads aren't available yet."));
    }
};

class NoMemoryProbe final : public MemoryProbe {
public:
    // No reading is ever given, so memory checkpoints pass without logging a figure.
    std::optional<MemoryReading> read() override { return std::nullopt; }
};

// Replaces the slot only when it is empty; a slot the host already filled is kept.
template <class T, class Impl> void fill(std::unique_ptr<T>& slot) {
    if (!slot)
        slot = std::make_unique<Impl>();
}

} // namespace

// The clock slot is a plain pointer to the process-wide system clock; the audio slot gets the SDL
// backend.
void fill_missing_services(Services& s) {
    if (!s.clock)
        s.clock = &util::system_clock();
    if (!s.audio)
        s.audio = audio::sdl_backend();
    fill<MediaControls, NoMediaControls>(s.media);
    fill<Taskbar, NoTaskbar>(s.taskbar);
    fill<Tray, NoTray>(s.tray);
    fill<Dialogs, NoDialogs>(s.dialogs);
    fill<FolderPicker, NoFolderPicker>(s.folder_picker);
    fill<Shell, NoShell>(s.shell);
    fill<Clipboard, NoClipboard>(s.clipboard);
    fill<WindowCommands, NoWindow>(s.window);
    fill<DeviceWatcher, NoDeviceWatcher>(s.device_watcher);
    fill<FolderWatcher, NoFolderWatcher>(s.folder_watcher);
    fill<ScanSpawner, ThreadScanSpawner>(s.scans);
    fill<ArtworkWorker, NoArtworkWorker>(s.artwork);
    fill<GuiTextures, NoGuiTextures>(s.textures);
    fill<AgentServer, NoAgentServer>(s.agent);
    fill<DownloadStarter, NoDownload>(s.download);
    fill<MemoryProbe, NoMemoryProbe>(s.memory);
}

} // namespace fenwa::app
