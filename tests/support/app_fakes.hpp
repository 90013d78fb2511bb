/*
 * Every fake takes the same shared Journal pointer and turns each call into one short text entry.
 * Most of the entries start with the service's name, such as "tray." or "window.". Input that the
 * application pulls is scripted by the test: the test fills public deques such as dialog answers,
 * menu clicks and media events, and the fake hands them out oldest first. Worker-style fakes make
 * fresh channels in start(), return one end to the application and keep the other end as a public
 * field, so the test can feed or read it. Fakes that carry a DropMark declare it last among their
 * fields.
 */
#pragma once

// Recording fakes of the application's services and of the window host's context. Each fake
// writes what it was asked to do, and when it was dropped, into one shared journal, so that a
// test can check both the calls and their order. Header-only: only the application's tests
// include it.

#include "app/services.hpp"
#include "app/worker_threads.hpp"
#include "host/host.hpp"
#include "util/channel.hpp"
#include "util/clock.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace fenwa::test {

// Every fake writes into this log, and some fakes call it from worker threads, such as the folder
// picker's dialog on its own thread. For that reason every access goes through the mutex.
class Journal {
public:
    void add(std::string entry) {
        std::lock_guard lock(mutex_);
        entries_.push_back(std::move(entry));
    }
    // Returns a copy made under the lock. The readers below then scan that copy without holding
    // the lock, so other threads can keep adding entries meanwhile.
    std::vector<std::string> entries() const {
        std::lock_guard lock(mutex_);
        return entries_;
    }
    // Entries that start with `prefix`, in order.
    std::vector<std::string> with_prefix(std::string_view prefix) const {
        std::vector<std::string> out;
        for (auto& e : entries())
            if (e.starts_with(prefix))
                out.push_back(e);
        return out;
    }
    // Counts only whole-entry matches, not prefixes. For example, count("tray.create") does not
    // match "tray.create x".
    std::size_t count(std::string_view entry) const {
        auto all = entries();
        return static_cast<std::size_t>(std::count(all.begin(), all.end(), entry));
    }
    void clear() {
        std::lock_guard lock(mutex_);
        entries_.clear();
    }

private:
    // Mutable so that the const readers can still lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

using JournalPtr = std::shared_ptr<Journal>;

// Writes "drop <name>" when it goes.
struct DropMark {
    // A default-constructed mark has no journal, and its destructor writes nothing.
    JournalPtr journal;
    std::string name;
    ~DropMark() {
        if (journal)
            journal->add("drop " + name);
    }
};

class FakeMediaControls final : public app::MediaControls {
public:
    // The mark keeps its own copy of the journal pointer.
    explicit FakeMediaControls(JournalPtr j) : journal(j), mark{j, "media"} {}
    void create(std::uint64_t window) override {
        journal->add("media.create " + std::to_string(window));
        // Only sets the flag that exists() reports; no real media session is made.
        created = true;
    }
    bool exists() const override { return created; }
    void set_metadata(const app::MediaMetadata& m) override {
        journal->add("media.metadata " + m.title);
        metadata = m;
    }
    void set_playback(const app::MediaPlayback& p) override {
        // The status is journaled as its integer value, not its name.
        journal->add("media.playback " + std::to_string(static_cast<int>(p.status)));
        playback = p;
    }
    // Hands over the queued events oldest first and empties the queue, so each event the test
    // pushed reaches the application once.
    std::vector<app::MediaEvent> drain_events() override {
        std::vector<app::MediaEvent> out(events.begin(), events.end());
        events.clear();
        return out;
    }

    JournalPtr journal;
    bool created = false;
    std::optional<app::MediaMetadata> metadata;
    std::optional<app::MediaPlayback> playback;
    std::deque<app::MediaEvent> events;
    // Declared last, so it is destroyed before the other fields, just after the destructor body
    // runs.
    DropMark mark;
};

class FakeTaskbar final : public app::Taskbar {
public:
    explicit FakeTaskbar(JournalPtr j) : journal(j), mark{j, "taskbar"} {}
    void init(std::uint64_t window) override {
        journal->add("taskbar.init " + std::to_string(window));
    }
    void set_progress(app::ProgressKind kind, std::uint64_t done, std::uint64_t total) override {
        // For example, kind 1 with 3 of 10 done gives "taskbar.progress 1 3/10".
        journal->add("taskbar.progress " + std::to_string(static_cast<int>(kind)) + " " +
                     std::to_string(done) + "/" + std::to_string(total));
    }
    void clear_progress() override { journal->add("taskbar.clear"); }

    JournalPtr journal;
    DropMark mark;
};

class FakeTray final : public app::Tray {
public:
    // With `available` false, create() is still journaled but returns false, and exists() stays
    // false. This stands in for a desktop without a tray.
    explicit FakeTray(JournalPtr j, bool available = true)
        : journal(j), available(available), mark{j, "tray"} {}
    bool create() override {
        journal->add("tray.create");
        created = available;
        return created;
    }
    bool exists() const override { return created; }
    void set_tooltip(const std::string& text) override { journal->add("tray.tooltip " + text); }
    void set_status(bool loaded, bool playing) override {
        // For example, loaded and paused gives "tray.status loaded", and nothing loaded but
        // playing gives "tray.status empty playing".
        journal->add(std::string("tray.status ") + (loaded ? "loaded" : "empty") +
                     (playing ? " playing" : ""));
    }
    std::vector<std::string> drain_menu_events() override {
        std::vector<std::string> out(menu.begin(), menu.end());
        menu.clear();
        return out;
    }

    JournalPtr journal;
    bool available = true;
    bool created = false;
    // Menu item names the test queues as if they were clicked; drain_menu_events empties it.
    std::deque<std::string> menu;
    DropMark mark;
};

// Each picker journals its title, then pops one scripted answer from its own queue. An empty queue
// acts as a cancel: nullopt, or an empty file list. This fake has no DropMark, so its destruction
// is not journaled.
class FakeDialogs final : public app::Dialogs {
public:
    explicit FakeDialogs(JournalPtr j) : journal(j) {}
    std::optional<std::filesystem::path> pick_folder(const std::string& title) override {
        journal->add("dialog.folder " + title);
        return take(folders);
    }
    std::vector<std::filesystem::path> pick_audio_files(const std::string& title) override {
        journal->add("dialog.files " + title);
        if (files.empty())
            return {};
        auto f = files.front();
        files.pop_front();
        return f;
    }
    std::optional<std::filesystem::path> pick_playlist(const std::string& title) override {
        journal->add("dialog.playlist " + title);
        return take(playlists);
    }
    std::optional<std::filesystem::path> save_playlist(const std::string& title,
                                                       const std::string& name) override {
        journal->add("dialog.save " + title + " " + name);
        return take(saves);
    }
    std::optional<std::string> unavailable_reason() const override { return unavailable; }

    JournalPtr journal;
    // A queued nullopt scripts one explicit cancel while later answers stay queued.
    std::deque<std::optional<std::filesystem::path>> folders, playlists, saves;
    std::deque<std::vector<std::filesystem::path>> files;
    // What unavailable_reason() reports; it stays nullopt unless a test sets it.
    std::optional<std::string> unavailable;

private:
    static std::optional<std::filesystem::path>
    take(std::deque<std::optional<std::filesystem::path>>& q) {
        if (q.empty())
            return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
};

// The download-folder picker on a real "download-folder" thread, with a dialog that gives the
// queued answers in turn (a cancel once they run out). While held, the dialog stays open until
// released, so that a test can act meanwhile. With `fail` set the picker can't be started.
class FakeFolderPicker final : public app::FolderPicker {
public:
    // State shared between the fake and the picker thread. The mutex guards `held` and `answers`,
    // and `released` is signalled when `held` is cleared.
    struct Dialog {
        std::mutex mutex;
        std::condition_variable released;
        bool held = false;
        std::deque<std::optional<std::filesystem::path>> answers;
    };

    explicit FakeFolderPicker(JournalPtr j) : journal(j) {}
    // A dialog left open would keep its thread waiting for ever.
    ~FakeFolderPicker() override { release(); }

    std::optional<util::Receiver<std::optional<std::filesystem::path>>>
    start(std::function<void()> wake, std::filesystem::path current) override {
        // Journaled before the `fail` check, so a refused start still shows in the journal.
        journal->add("picker.start " + current.string());
        if (fail)
            return std::nullopt;
        // The thread may outlive this fake, so it shares the dialog's state rather than borrows.
        return app::start_download_folder_picker(
            std::move(wake), std::move(current),
            [d = dialog, j = journal](const std::string& title,
                                      const std::filesystem::path& start) {
                j->add("picker.dialog " + title + " in " + start.string());
                // The dialog blocks the picker thread, not the test, while `held` is set. The
                // predicate form also covers a release that came before the wait began.
                std::unique_lock lock(d->mutex);
                d->released.wait(lock, [&] { return !d->held; });
                std::optional<std::filesystem::path> chosen;
                // With no answer queued, the dialog returns nullopt, which is a cancel.
                if (!d->answers.empty()) {
                    chosen = d->answers.front();
                    d->answers.pop_front();
                }
                return chosen;
            });
    }

    void answer(std::optional<std::filesystem::path> folder) {
        std::lock_guard lock(dialog->mutex);
        dialog->answers.push_back(std::move(folder));
    }
    void hold() {
        std::lock_guard lock(dialog->mutex);
        dialog->held = true;
    }
    // `held` is cleared under the lock so a waiter that has just checked the predicate cannot miss
    // the wake-up. The notify follows the unlock.
    void release() {
        {
            std::lock_guard lock(dialog->mutex);
            dialog->held = false;
        }
        dialog->released.notify_all();
    }

    JournalPtr journal;
    bool fail = false;
    // Shared, so the lambda captured in start() keeps the dialog state alive even after this fake
    // is destroyed.
    std::shared_ptr<Dialog> dialog = std::make_shared<Dialog>();
};

// Both calls always succeed and only journal the path or address.
class FakeShell final : public app::Shell {
public:
    explicit FakeShell(JournalPtr j) : journal(j) {}
    Result<void> open_folder(const std::filesystem::path& folder) override {
        journal->add("shell.folder " + folder.string());
        return {};
    }
    Result<void> open_url(const std::string& url) override {
        journal->add("shell.url " + url);
        return {};
    }
    JournalPtr journal;
};

class FakeClipboard final : public app::Clipboard {
public:
    explicit FakeClipboard(JournalPtr j) : journal(j) {}
    Result<void> set_text(const std::string& t) override {
        // The journal records only that the clipboard was set; the text itself is kept in `text`
        // for the test to check.
        journal->add("clipboard");
        text = t;
        return {};
    }
    JournalPtr journal;
    std::string text;
};

// Setters journal and store the new state, and the getters report it back. focus() and minimize()
// only journal, so visible() and maximized() do not change.
class FakeWindow final : public app::WindowCommands {
public:
    explicit FakeWindow(JournalPtr j) : journal(j) {}
    std::uint64_t native_id() const override { return id; }
    void set_visible(bool v) override {
        journal->add(std::string("window.visible ") + (v ? "1" : "0"));
        shown = v;
    }
    bool visible() const override { return shown; }
    void focus() override { journal->add("window.focus"); }
    void close() override {
        journal->add("window.close");
        closed = true;
    }
    void minimize() override { journal->add("window.minimize"); }
    void set_maximized(bool m) override {
        journal->add(std::string("window.maximized ") + (m ? "1" : "0"));
        is_maximized = m;
    }
    bool maximized() const override { return is_maximized; }
    void set_inner_size(float w, float h) override {
        // The journal truncates to whole pixels, so 1280.7 by 800 gives "window.size 1280x800",
        // while `size` keeps the floats.
        journal->add("window.size " + std::to_string(static_cast<int>(w)) + "x" +
                     std::to_string(static_cast<int>(h)));
        size = {w, h};
    }
    void set_min_inner_size(float w, float h) override {
        // Only journaled; inner_size() is unaffected.
        journal->add("window.min " + std::to_string(static_cast<int>(w)) + "x" +
                     std::to_string(static_cast<int>(h)));
    }
    std::optional<std::pair<float, float>> inner_size() const override { return size; }
    void begin_move() override { journal->add("window.move"); }
    void begin_resize(app::ResizeDirection d) override {
        journal->add(std::string("window.resize ") + app::resize_direction_name(d));
    }

    JournalPtr journal;
    std::uint64_t id = 0;
    bool shown = true;
    bool closed = false;
    bool is_maximized = false;
    // Starts as 1280 by 800. Set it to nullopt to simulate a window whose size can't be read.
    std::optional<std::pair<float, float>> size = std::pair<float, float>{1280.0f, 800.0f};
};

// Hands the test the far ends of the channels it gives the application.
class FakeDeviceWatcher final : public app::DeviceWatcher {
public:
    explicit FakeDeviceWatcher(JournalPtr j) : journal(j), mark{j, "device_watcher"} {}
    // Each start makes two new channels and keeps their far ends, replacing ends from any earlier
    // start. The event channel gets nullopt as its size argument and the stop channel gets 1. The
    // test sends device events through `events` and reads the application's stop request from
    // `stop`.
    app::DeviceWatch start() override {
        journal->add("device_watcher.start");
        auto [etx, erx] = util::make_channel<std::uint8_t>(std::nullopt);
        auto [stx, srx] = util::make_channel<std::monostate>(std::size_t{1});
        events = std::move(etx);
        stop = std::move(srx);
        return app::DeviceWatch{std::move(erx), std::move(stx)};
    }
    JournalPtr journal;
    util::Sender<std::uint8_t> events;
    util::Receiver<std::monostate> stop;
    DropMark mark;
};

class FakeFolderWatcher final : public app::FolderWatcher {
public:
    explicit FakeFolderWatcher(JournalPtr j) : journal(j) {}
    // `fail_start` makes start fail after it is journaled. Otherwise `roots` is cleared so it
    // lists only the latest watcher's folders. The returned handle keeps a raw pointer to this
    // fake, so watch() may be called only while the fake lives.
    Result<app::FolderWatchStarted> start() override {
        journal->add("folder_watcher.start");
        if (fail_start)
            return std::unexpected(AppError::Message{"no watcher"});
        auto [tx, rx] = util::make_channel<app::WatchEvent>(std::nullopt);
        events = std::move(tx);
        roots.clear();
        struct Handle final : app::FolderWatch {
            FakeFolderWatcher* owner = nullptr;
            DropMark mark;
            Result<void> watch(const std::filesystem::path& root) override {
                // Only the last path component is journaled, so /tmp/x/Music gives
                // "folder_watcher.watch Music".
                owner->journal->add("folder_watcher.watch " + root.filename().string());
                // Matched by exact path. A refused root is not added to `roots`.
                if (owner->unwatchable.contains(root))
                    return std::unexpected(AppError::Message{"can't watch"});
                owner->roots.push_back(root);
                return {};
            }
        };
        auto handle = std::make_unique<Handle>();
        handle->owner = this;
        handle->mark = DropMark{journal, "folder_watch"};
        return app::FolderWatchStarted{std::move(handle), std::move(rx)};
    }
    JournalPtr journal;
    bool fail_start = false;
    std::set<std::filesystem::path> unwatchable;
    // The folders the latest watcher watches, in the order asked.
    std::vector<std::filesystem::path> roots;
    util::Sender<app::WatchEvent> events;
};

// Runs the real scan on its thread and notes each start.
class RecordingScanSpawner final : public app::ScanSpawner {
public:
    explicit RecordingScanSpawner(JournalPtr j) : journal(j) {}
    // Journals "scan" followed by each root's last component, so /a/Music and /b/Talks give "scan
    // Music Talks". It keeps the full roots in `spawned` and then runs the real scan.
    util::Receiver<ScanEvent> spawn(std::filesystem::path db_path,
                                    std::vector<std::filesystem::path> roots,
                                    bool auto_remove_missing) override {
        std::string line = "scan";
        for (auto& r : roots)
            line += " " + r.filename().string();
        journal->add(line);
        spawned.push_back(roots);
        return scan::spawn_scan(std::move(db_path), std::move(roots), auto_remove_missing);
    }
    JournalPtr journal;
    std::vector<std::vector<std::filesystem::path>> spawned;
};

class FakeArtworkWorker final : public app::ArtworkWorker {
public:
    explicit FakeArtworkWorker(JournalPtr j) : journal(j) {}
    // The wake callback is ignored. Both channels get size 96. The test reads the artwork names
    // the application asks for from `requests` and answers through `results`.
    std::optional<app::ArtworkChannels> start(std::function<void()>) override {
        journal->add("artwork.start");
        if (fail)
            return std::nullopt;
        auto [req_tx, req_rx] = util::make_channel<std::string>(std::size_t{96});
        auto [res_tx, res_rx] = util::make_channel<app::ArtworkResult>(std::size_t{96});
        requests = std::move(req_rx);
        results = std::move(res_tx);
        return app::ArtworkChannels{std::move(req_tx), std::move(res_rx)};
    }
    JournalPtr journal;
    bool fail = false;
    util::Receiver<std::string> requests;
    util::Sender<app::ArtworkResult> results;
};

// Textures as integer ids counted from 1; every free is recorded. The requests are what the
// test says the UI drew.
class FakeTextures final : public app::GuiTextures {
public:
    explicit FakeTextures(JournalPtr j) : journal(j) {}
    // `created` counts every attempt, including rejected ones. A buffer whose size isn't width
    // times height times 4 is rejected without using an id; for example, 2 by 3 needs 24 bytes.
    // The product is taken in size_t.
    std::optional<Texture> create(const std::string& name, std::uint32_t width,
                                  std::uint32_t height,
                                  std::span<const std::uint8_t> rgba) override {
        ++created;
        if (rgba.size() != std::size_t{width} * height * 4)
            return std::nullopt;
        names.push_back(name);
        // Ids start at 1 and only grow, so 0 never names a texture.
        return Texture{next_id++, static_cast<int>(width), static_cast<int>(height)};
    }
    void free(const Texture& texture) override {
        freed.push_back(texture.id);
        journal->add("free texture " + std::to_string(texture.id));
    }
    std::vector<std::string> take_artwork_requests() override {
        std::vector<std::string> out;
        // The swap hands the list over and leaves `requests` empty for the next frame.
        out.swap(requests);
        return out;
    }
    // Textures made and not freed.
    std::size_t live() const { return names.size() - freed.size(); }

    JournalPtr journal;
    std::uint64_t next_id = 1;
    std::size_t created = 0;
    std::vector<std::string> names;
    std::vector<std::uint64_t> freed;
    std::vector<std::string> requests;
};

class FakeAgentServer final : public app::AgentServer {
public:
    explicit FakeAgentServer(JournalPtr j) : journal(j) {}
    struct Handle final : app::AgentServerHandle {
        std::uint16_t p = 0;
        DropMark mark;
        std::uint16_t port() const override { return p; }
    };
    // All three arguments are ignored. A successful start always reports port 40123.
    Result<std::unique_ptr<app::AgentServerHandle>>
    start(agent::server::AgentRequestSender, std::function<void()>,
          std::shared_ptr<std::atomic<bool>>) override {
        journal->add("agent.start");
        if (fail)
            return std::unexpected(AppError::Message{"bind failed"});
        auto h = std::make_unique<Handle>();
        h->p = 40123;
        h->mark = DropMark{journal, "agent_server"};
        return h;
    }
    // Empty unless the test sets `hint`.
    std::string token_hint() override { return hint; }
    JournalPtr journal;
    bool fail = false;
    std::string hint;
};

class FakeDownloadStarter final : public app::DownloadStarter {
public:
    explicit FakeDownloadStarter(JournalPtr j) : journal(j) {}
    struct Job final : app::DownloadJob {
        DownloadStatus s;
        DropMark mark;
        DownloadStatus status() const override { return s; }
        // Journals through the mark's journal pointer, since the job holds no other pointer to the
        // journal.
        void cancel() override { mark.journal->add("download.cancel"); }
    };
    std::expected<std::unique_ptr<app::DownloadJob>, std::string>
    start(const app::DownloadRequest& r) override {
        journal->add("download.start " + r.url);
        last_request = r;
        if (fail)
            return std::unexpected(*fail);
        auto job = std::make_unique<Job>();
        job->s.running = true;
        job->s.cancellable = true;
        job->mark = DropMark{journal, "download_job"};
        return job;
    }
    JournalPtr journal;
    std::optional<app::DownloadRequest> last_request;
    std::optional<std::string> fail; // the sentence a refused start gives
};

class FakeMemoryProbe final : public app::MemoryProbe {
public:
    explicit FakeMemoryProbe(JournalPtr j) : journal(j) {}
    std::optional<app::MemoryReading> read() override {
        journal->add("memory.read");
        // Always the same two values, 100 MiB and 120 MiB.
        return app::MemoryReading{100u << 20, 120u << 20};
    }
    JournalPtr journal;
};

// The window host's context without a window: repaint requests and close are recorded.
class TestContext final : public host::Context {
public:
    // Holds a reference, so the clock must outlive this context.
    explicit TestContext(util::Clock& clock) : clock_(clock) {}
    void request_repaint() override { request_repaint_after(std::chrono::milliseconds(0)); }
    // Keeps the shortest delay asked for. For example, requests after 50 ms and then 16 ms leave
    // 16. request_repaint() counts as 0 and so always wins. A test resets `repaint` to nullopt to
    // see only the requests that come after.
    void request_repaint_after(std::chrono::milliseconds d) override {
        if (!repaint || d < *repaint)
            repaint = d;
    }
    void close() override { closed = true; }
    SDL_Window* sdl_window() const override { return nullptr; }
    std::uint64_t native_window_id() const override { return 0; }
    const util::Clock& clock() const override { return clock_; }
    std::uint64_t frame_number() const override { return frames; }
    // No pixels are available; it reports a 0 by 0 picture.
    std::vector<std::uint8_t> read_pixels(int& w, int& h) const override {
        w = h = 0;
        return {};
    }
    const host::KeyboardState& keyboard() const override { return keys; }

    std::vector<std::filesystem::path> take_dropped_files() override {
        // The exchange hands the files over and empties the list, so each drop is delivered once.
        return std::exchange(dropped, {});
    }

    std::optional<std::chrono::milliseconds> repaint;
    host::KeyboardState keys;
    std::vector<std::filesystem::path> dropped;
    bool closed = false;
    // Advanced by whoever drives the frames; the context itself never changes it.
    std::uint64_t frames = 0;

private:
    util::Clock& clock_;
};

} // namespace fenwa::test
