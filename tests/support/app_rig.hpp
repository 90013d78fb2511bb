#pragma once

// The application on a temporary data directory with a real library, the manual audio device,
// the test clock and the recording fakes, driven frame by frame. Header-only: only the
// application's tests include it.

#include "app/app.hpp"
#include "app/frame.hpp"
#include "app/startup.hpp"
#include "audio/manual_backend.hpp"
#include "db/connection.hpp"
#include "db/scan_writes.hpp"
#include "paths/paths.hpp"
#include "settings/settings.hpp"
#include "support/app_fakes.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace fenwa::test {

struct AppRig {
    DataDir data;
    util::TestClock clock;
    std::shared_ptr<audio::ManualBackend> audio = std::make_shared<audio::ManualBackend>();
    JournalPtr journal = std::make_shared<Journal>();
    TestContext ctx{clock};

    FakeMediaControls* media = nullptr;
    FakeTaskbar* taskbar = nullptr;
    FakeTray* tray = nullptr;
    FakeDialogs* dialogs = nullptr;
    FakeFolderPicker* folder_picker = nullptr;
    FakeShell* shell = nullptr;
    FakeClipboard* clipboard = nullptr;
    FakeWindow* window = nullptr;
    FakeDeviceWatcher* devices = nullptr;
    FakeFolderWatcher* watcher = nullptr;
    RecordingScanSpawner* scans = nullptr;
    FakeArtworkWorker* artwork = nullptr;
    FakeTextures* textures = nullptr;
    FakeAgentServer* agent = nullptr;
    FakeDownloadStarter* download = nullptr;
    FakeMemoryProbe* memory = nullptr;

    std::unique_ptr<app::App> app;

    // The services for a new application; the raw pointers above point into them.
    app::Services services() {
        app::Services s;
        s.clock = &clock;
        s.audio = audio;
        auto put = [](auto& slot, auto*& raw, auto made) {
            raw = made.get();
            slot = std::move(made);
        };
        put(s.media, media, std::make_unique<FakeMediaControls>(journal));
        put(s.taskbar, taskbar, std::make_unique<FakeTaskbar>(journal));
        put(s.tray, tray, std::make_unique<FakeTray>(journal));
        put(s.dialogs, dialogs, std::make_unique<FakeDialogs>(journal));
        put(s.folder_picker, folder_picker, std::make_unique<FakeFolderPicker>(journal));
        put(s.shell, shell, std::make_unique<FakeShell>(journal));
        put(s.clipboard, clipboard, std::make_unique<FakeClipboard>(journal));
        put(s.window, window, std::make_unique<FakeWindow>(journal));
        put(s.device_watcher, devices, std::make_unique<FakeDeviceWatcher>(journal));
        put(s.folder_watcher, watcher, std::make_unique<FakeFolderWatcher>(journal));
        put(s.scans, scans, std::make_unique<RecordingScanSpawner>(journal));
        put(s.artwork, artwork, std::make_unique<FakeArtworkWorker>(journal));
        put(s.textures, textures, std::make_unique<FakeTextures>(journal));
        put(s.agent, agent, std::make_unique<FakeAgentServer>(journal));
        put(s.download, download, std::make_unique<FakeDownloadStarter>(journal));
        put(s.memory, memory, std::make_unique<FakeMemoryProbe>(journal));
        return s;
    }

    // Builds the application on the data directory with `settings` (written to the file too).
    void start(Settings settings = settings::default_settings()) {
        EXPECT_TRUE(settings::save_settings(settings).has_value());
        auto db = db::open(data / "library.db");
        ASSERT_TRUE(db.has_value()) << error::display_app_error(db.error());
        app = std::make_unique<app::App>(services(), std::move(*db), std::move(settings),
                                         app::StartOptions{});
    }

    // Starts the application as the program does, through its ordered start-up, with
    // `settings` written to the file first.
    void launch(Settings settings = settings::default_settings(),
                app::StartOptions options = {}) {
        EXPECT_TRUE(settings::save_settings(settings).has_value());
        auto made = app::new_app(ctx, std::move(options), services());
        ASSERT_TRUE(made.has_value()) << made.error();
        app = std::move(*made);
    }

    // One frame without a window: the logic, then the end of the UI pass with `actions`.
    void frame(ActionList actions = {}) {
        ++ctx.frames;
        app::frame_logic(*app, ctx);
        app::finish_frame(*app, ctx, std::move(actions));
    }

    void advance(std::chrono::nanoseconds by) { clock.advance(by); }

    // Puts a song row into the library as a scan would; the file need not exist.
    db::TrackId add_track(const std::filesystem::path& path, const std::string& title,
                          const std::string& artist = "Artist", const std::string& album = "Album",
                          std::optional<std::uint64_t> duration_ms = 1000) {
        db::ScannedTrack t;
        t.path = path;
        t.path_key = paths::path_key(path);
        t.file_size = 100;
        t.duration_ms = duration_ms;
        t.title = title;
        t.artist = artist;
        t.album = album;
        t.album_key = artist + "\x1f" + album;
        t.format = "flac";
        auto id = db::upsert_track(app->db, t);
        EXPECT_TRUE(id.has_value());
        return id ? *id : 0;
    }
};

} // namespace fenwa::test
