// The ordered start-up on the rig: the saved settings reach the engine, the last session comes
// back paused without a sound, and the exit hook leaves nothing behind.

#include "agent/server/server.hpp"
#include "app/dispatch.hpp"
#include "app/startup.hpp"
#include "engine/engine.hpp"
#include "eq/params.hpp"
#include "paths/paths.hpp"
#include "settings/session.hpp"
#include "support/app_rig.hpp"
#include "visual/analyser_tap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace fenwa::app {
namespace {

using namespace std::chrono_literals;

// Compares each sample exactly with zero, so any nonzero sample counts as sound, however small. An
// empty buffer counts as silent because all_of over an empty range is true.
bool silent(const std::vector<float>& samples) {
    return std::all_of(samples.begin(), samples.end(), [](float s) { return s == 0.0f; });
}

// Each test gets a fresh rig and, before any launch, a library with two rows: tone_id points at a
// real decodable file and gone_id at a path that is never created. Tests then save a session and
// call rig.launch with chosen settings.
class Startup : public ::testing::Test {
protected:
    // A library with a real three-second tone and a song whose file is gone, written before
    // the program starts.
    void SetUp() override {
        tone = rig.data / "tone.wav";
        // ffmpeg's lavfi sine source writes a stereo 48 kHz file. The engine can really decode it,
        // and its three seconds match the duration_ms stored below.
        test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=440:duration=3", "-ac", "2", "-ar",
                      "48000", tone.string()});
        // The database is opened directly, ahead of any launch, so both rows are already there
        // when start-up reads the saved session.
        auto db = db::open(rig.data / "library.db");
        ASSERT_TRUE(db.has_value());
        tone_id = add(*db, tone, "Tone");
        // No file is written for gone.wav; the row alone stands for a song whose file has
        // vanished.
        gone_id = add(*db, rig.data / "gone.wav", "Gone");
    }

    // Builds a ScannedTrack with fixed metadata, upserts it and returns the new id. If the upsert
    // fails, a nonfatal failure is recorded and 0 is returned, so the test continues with an id
    // that no row has.
    static db::TrackId add(db::Connection& db, const std::filesystem::path& path,
                           const std::string& title) {
        db::ScannedTrack t;
        t.path = path;
        // The key comes from paths::path_key rather than being written by hand, so it matches what
        // the app computes for the same path.
        t.path_key = paths::path_key(path);
        // Size and duration are fixed values, not read from the file; 3000 ms matches the
        // generated tone.
        t.file_size = 100;
        t.duration_ms = 3000;
        t.title = title;
        t.artist = "Artist";
        t.album = "Album";
        // The literal is split so the \x1f escape ends before "Album". Written as one piece, the
        // hex escape would take the following A as another hex digit.
        t.album_key = "Artist\x1f"
                      "Album";
        t.format = "wav";
        auto id = db::upsert_track(db, t);
        EXPECT_TRUE(id.has_value());
        return id ? *id : 0;
    }

    // Saves position 1500 ms with was_playing set, so a test can check that start-up still comes
    // back paused. index picks the current entry in ids.
    void save_session(std::vector<std::int64_t> ids, std::uint64_t index) {
        Session s;
        s.queue_ids = std::move(ids);
        s.queue_index = index;
        s.position_ms = 1500;
        s.was_playing = true;
        ASSERT_TRUE(settings::save_session(s).has_value());
    }

    // The settings of these runs: no watcher and no quiet rescan, so the library stays as
    // written while the test looks at it.
    static Settings quiet_settings() {
        Settings s = settings::default_settings();
        s.watch_folders = false;
        s.auto_remove_missing = false;
        return s;
    }

    // rig owns the App; tests reset rig.app and launch again within one test.
    test::AppRig rig;
    std::filesystem::path tone;
    db::TrackId tone_id = 0;
    db::TrackId gone_id = 0;
};

// The queue is [gone, tone] with index 1, so the current song is the reachable tone and the
// missing one sits before it.
TEST_F(Startup, TheSessionComesBackPausedAtItsPositionWithoutASound) {
    save_session({gone_id, tone_id}, 1);
    Settings s = quiet_settings();
    s.remember_session = true;
    s.restore_playback = true;
    rig.launch(s);
    App& app = *rig.app;
    // The entry whose file is gone stays in the queue, and the saved order is kept.
    EXPECT_EQ(app.queue.ids, (std::vector<std::int64_t>{gone_id, tone_id}));
    ASSERT_TRUE(app.now_playing);
    EXPECT_EQ(app.now_playing->id, tone_id);
    // was_playing was saved as true, yet the app starts paused.
    EXPECT_FALSE(app.playing);
    ASSERT_TRUE(app.engine->has_current_player());
    // Converted to whole milliseconds, the position equals the saved 1500, so the loaded player
    // was placed at the saved point.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(app.engine->position()),
              1500ms);
    // No toast appears at start-up, even though one queued song's file is missing.
    EXPECT_TRUE(app.ui.toasts.empty());

    // Output is pulled before and after a frame, and both are silent, so neither loading nor the
    // first frame starts playback.
    EXPECT_TRUE(silent(rig.audio->pull(4800)));
    rig.frame();
    EXPECT_TRUE(silent(rig.audio->pull(4800)));
    // Play starts it where it stood.
    apply_action(app, rig.ctx, Action{Action::TogglePlay{}});
    EXPECT_TRUE(app.playing);
    // The same pull now carries sound, which shows the player was loaded all along and only
    // paused.
    EXPECT_FALSE(silent(rig.audio->pull(4800)));
}

// The title bar's logo is the program's icon at 128 pixels a side, made once at start-up and
// handed back to the toolkit when the App goes.
TEST_F(Startup, TheLogoIsMadeFromTheIconAndGivenBack) {
    rig.launch(quiet_settings());
    ASSERT_TRUE(rig.app->logo);
    EXPECT_EQ(rig.app->logo->width, 128);
    EXPECT_EQ(rig.app->logo->height, 128);
    // Exactly one texture named logo is registered by the launch.
    ASSERT_EQ(std::ranges::count(rig.textures->names, "logo"), 1);
    auto id = rig.app->logo->id;
    // Destroying the App must free that texture once, as recorded in the journal with the logo's
    // id.
    rig.app.reset();
    EXPECT_EQ(std::ranges::count(rig.journal->entries(), "free texture " + std::to_string(id)), 1);
}

TEST_F(Startup, WhatIsRestoredFollowsTheTwoSettings) {
    // An id that no row has, standing for a saved song since removed from the library.
    constexpr std::int64_t NOT_IN_LIBRARY = 999'999;
    struct Case {
        const char* name;
        bool remember, restore;
        std::vector<std::int64_t> saved;
        std::size_t kept;
        bool shows_song;
    };
    // With both settings on and only an unknown id saved, the queue comes back empty. Remember
    // without restore brings the queue and the current song but loads nothing. With remember off,
    // the saved session is ignored entirely.
    const std::vector<Case> cases{
        {"song left the library", true, true, {NOT_IN_LIBRARY}, 0, false},
        {"queue only", true, false, {gone_id, tone_id}, 2, true},
        {"nothing remembered", false, true, {gone_id, tone_id}, 0, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The previous case's App is destroyed before this case's session is written, so each
        // launch reads what this case saved.
        rig.app.reset();
        // The index is the last entry, 0 for one id and 1 for the pair, so the tone is current in
        // the two-song cases.
        save_session(k.saved, k.saved.size() - 1);
        Settings s = quiet_settings();
        s.remember_session = k.remember;
        s.restore_playback = k.restore;
        rig.launch(s);
        EXPECT_EQ(rig.app->queue.ids.size(), k.kept);
        EXPECT_EQ(rig.app->now_playing.has_value(), k.shows_song);
        // Nothing is loaded into the engine without both settings and a song.
        EXPECT_FALSE(rig.app->engine->has_current_player());
        EXPECT_FALSE(rig.app->playing);
        EXPECT_TRUE(rig.app->ui.toasts.empty());
    }
}

// Each engine-bound value is set out of range, or away from its default, to show what launch
// passes on and where it clamps.
TEST_F(Startup, TheSavedSettingsReachTheEngineWithinTheirLimits) {
    Settings s = quiet_settings();
    s.muted = true;
    s.volume = 0.6f;
    s.crossfade_ms = 20000;
    s.eq_enabled = true;
    s.eq_gains_db = {30.0f, -30.0f, 0.0f, 3.0f, 0.0f};
    s.preamp_db = -20.0f;
    s.max_volume = 1.5f;
    s.gapless = false;
    s.smart_crossfade = false;
    s.visualiser = false;
    rig.launch(s);
    const Engine& e = *rig.app->engine;
    // A 20000 ms crossfade arrives cut to 8000 ms.
    EXPECT_EQ(e.crossfade, 8000ms);
    EXPECT_FALSE(e.gapless);
    EXPECT_FALSE(e.smart_crossfade);
    EXPECT_TRUE(e.eq->is_enabled());
    // Gains of +30 and -30 dB arrive as +12 and -12, while the in-range 0 and 3 pass unchanged.
    EXPECT_EQ(e.eq->gain(0), 12.0f);
    EXPECT_EQ(e.eq->gain(1), -12.0f);
    EXPECT_EQ(e.eq->gain(2), 0.0f);
    EXPECT_EQ(e.eq->gain(3), 3.0f);
    // visualiser false leaves the analyser switched off.
    EXPECT_FALSE(e.analyser->enabled.load());
    // Muted: silent output, while the stored volume keeps its value.
    EXPECT_EQ(rig.app->settings.volume, 0.6f);
    EXPECT_EQ(e.volume(), 0.0f);
    // A preamp of -20 dB is raised to -6 dB, and a max volume of 1.5 is lowered to 1.0.
    EXPECT_EQ(e.preamp_db(), -6.0f);
    EXPECT_EQ(e.max_volume(), 1.0f);
}

// The agent server's handle of the real loopback server.
struct RealAgentServer final : AgentServerHandle {
    // Holds the started server by value and forwards port() to it.
    agent::server::AgentServer server;
    explicit RealAgentServer(agent::server::AgentServer s) : server(std::move(s)) {}
    std::uint16_t port() const override { return server.port(); }
};

TEST_F(Startup, ExitStopsTheAgentServerSavesAndRemovesTheHandFiles) {
    Settings s = quiet_settings();
    s.remember_session = true;
    rig.launch(s);
    App& app = *rig.app;
    // Gives the window a nonzero id, so the next frame runs the window set-up that writes the hwnd
    // file.
    rig.window->id = 0x5a00003;
    rig.frame();
    EXPECT_TRUE(std::filesystem::exists(paths::hwnd_file()));
    agent::server::ServerOptions options;
    // The responder returns no answer for any request; only the server's start and stop matter
    // here.
    options.respond = [](std::string_view) { return std::optional<std::string>(); };
    auto server = agent::server::start(std::move(options));
    ASSERT_TRUE(server.has_value());
    app.agent_server = std::make_unique<RealAgentServer>(std::move(*server));
    // Starting the server writes the listen file.
    ASSERT_TRUE(std::filesystem::exists(paths::agent_listen_file()));

    apply_action(app, rig.ctx, Action{Action::PlayFromIndex{{tone_id}, 0}});
    // Pulling audio moves the position past zero; the saved position is later expected to be at
    // least 100 ms.
    rig.audio->pull(4800);
    // Both files are removed first, so finding them afterwards proves on_exit wrote them.
    std::filesystem::remove(rig.data / "session.json");
    std::filesystem::remove(rig.data / "settings.json");
    // Clearing the journal leaves only what happens from on_exit onward.
    rig.journal->clear();
    app.on_exit();
    // on_exit drops the agent server, removes its listen file and the hwnd file, and saves
    // settings and session.
    EXPECT_FALSE(app.agent_server);
    EXPECT_FALSE(std::filesystem::exists(paths::agent_listen_file()));
    EXPECT_FALSE(std::filesystem::exists(paths::hwnd_file()));
    EXPECT_TRUE(std::filesystem::exists(rig.data / "settings.json"));
    const Session saved = settings::load_session();
    EXPECT_EQ(saved.queue_ids, std::vector<std::int64_t>{tone_id});
    EXPECT_EQ(saved.queue_index, 0u);
    EXPECT_GE(saved.position_ms, 100u);
    // The services are still there after the save; they go with the application.
    EXPECT_TRUE(rig.journal->with_prefix("drop").empty());
    rig.app.reset();
    EXPECT_EQ(rig.journal->count("drop media"), 1u);
}

// Uses its own rig launched with the plain defaults.
TEST(AppHooks, SaveIntervalAndClearColour) {
    test::AppRig rig;
    rig.launch(settings::default_settings());
    // The auto-save interval is 30 s; the clear colour's first and alpha components are compared
    // within 1e-6.
    EXPECT_EQ(rig.app->auto_save_interval(), std::chrono::seconds(30));
    const auto c = rig.app->clear_color();
    EXPECT_NEAR(c[0], 8.0f / 255.0f, 1e-6);
    EXPECT_NEAR(c[3], 180.0f / 255.0f, 1e-6);
}

} // namespace
} // namespace fenwa::app
