/*
 * Tests for the settings actions that app::apply_action carries out on a started test::AppRig.
 * Each test sends an Action, then checks the Settings in memory, the running parts that follow
 * them (engine, EQ, agent server, folder watcher), the toasts raised, and whether settings.json
 * was written again. run_and_saved deletes that file before dispatching, so the file's return
 * proves a save; run leaves the file alone. Table tests run every case on one fixture, so each
 * case starts from the state the previous one left, and some rows depend on that.
 */
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "db/scan_writes.hpp"
#include "eq/params.hpp"
#include "support/app_rig.hpp"
#include "ui/theme/theme.hpp"
#include "visual/analyser_tap.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace fenwa {
namespace {

using namespace std::chrono_literals;

class SettingsActionsTest : public ::testing::Test {
protected:
    // The rig must be started before app() can dereference rig.app or rig.ctx can be used.
    void SetUp() override { rig.start(); }

    app::App& app() { return *rig.app; }
    std::filesystem::path settings_file() { return rig.data / "settings.json"; }

    // Carries the action out with the settings file removed first, and tells whether it was
    // written again.
    bool run_and_saved(Action::Value value) {
        std::filesystem::remove(settings_file());
        app::apply_action(app(), rig.ctx, Action{std::move(value)});
        return std::filesystem::exists(settings_file());
    }
    // Same dispatch as run_and_saved but without deleting the file, for tests that check only
    // state.
    void run(Action::Value value) { app::apply_action(app(), rig.ctx, Action{std::move(value)}); }

    // Copies each toast's kind and message into a pair so a test can compare back() with one
    // expected pair; back() needs at least one toast to exist.
    std::vector<std::pair<ui::ToastKind, std::string>> toasts() {
        std::vector<std::pair<ui::ToastKind, std::string>> out;
        for (auto& t : app().ui.toasts)
            out.emplace_back(t.kind, t.message);
        return out;
    }
    EqParams& eq() { return *app().engine->eq; }
    test::AppRig rig;
};

// One row of the boolean table. key is the SetFlag name, setting reads the stored flag, and live
// reads the running part that must follow it, or is null when only the setting changes.
struct FlagCase {
    std::string_view key;
    std::function<bool(const Settings&)> setting;
    std::function<bool(app::App&)> live; // the running part that follows the setting, if any
};

TEST_F(SettingsActionsTest, EveryBooleanKeyWritesItsSettingAndItsRunningPartAndSaves) {
    std::vector<FlagCase> cases = {
        {"restore", [](auto& s) { return s.restore_playback; }, nullptr},
        {"session", [](auto& s) { return s.remember_session; }, nullptr},
        {"replaygain", [](auto& s) { return s.replaygain; }, nullptr},
        {"gapless", [](auto& s) { return s.gapless; },
         [](app::App& a) { return a.engine->gapless; }},
        {"watch", [](auto& s) { return s.watch_folders; }, nullptr},
        {"auto_remove_missing", [](auto& s) { return s.auto_remove_missing; }, nullptr},
        {"tray", [](auto& s) { return s.minimize_to_tray; }, nullptr},
        {"eq", [](auto& s) { return s.eq_enabled; },
         [](app::App& a) { return a.engine->eq->is_enabled(); }},
        {"agent", [](auto& s) { return s.agent_enabled; }, nullptr},
        {"agent_destructive", [](auto& s) { return s.agent_allow_destructive; },
         [](app::App& a) { return a.allow_destructive->load(); }},
        {"visualiser", [](auto& s) { return s.visualiser; },
         [](app::App& a) { return a.analyser->enabled.load(); }},
        {"smart_shuffle", [](auto& s) { return s.smart_shuffle; },
         [](app::App& a) { return a.queue.smart_shuffle; }},
        {"smart_crossfade", [](auto& s) { return s.smart_crossfade; },
         [](app::App& a) { return a.engine->smart_crossfade; }},
        {"follow_current", [](auto& s) { return s.follow_current; }, nullptr},
    };
    // Pins the row count at 14, so a dropped or duplicated row fails here instead of quietly
    // shrinking the test.
    ASSERT_EQ(cases.size(), 14u);
    for (const auto& c : cases) {
        // Each value differs from the one before it, so every step is a real change whatever the
        // starting value, and the final true checks switching back on after off.
        for (bool value : {true, false, true}) {
            SCOPED_TRACE(std::string(c.key) + (value ? " on" : " off"));
            EXPECT_TRUE(run_and_saved(Action::SetFlag{c.key, value}));
            EXPECT_EQ(c.setting(app().settings), value);
            // load_settings reads back the file just written, which shows the value reached disk
            // and not only memory.
            EXPECT_EQ(c.setting(settings::load_settings()), value);
            if (c.live) {
                EXPECT_EQ(c.live(app()), value);
            }
        }
    }
}

TEST_F(SettingsActionsTest, UnknownKeyChangesNothingButStillSaves) {
    Settings before = app().settings;
    // Keys match case-sensitively, so "Gapless" is not "gapless". Nothing changes and gapless
    // stays on, yet the file is still written.
    EXPECT_TRUE(run_and_saved(Action::SetFlag{"Gapless", false}));
    EXPECT_EQ(app().settings, before);
    EXPECT_TRUE(app().engine->gapless);
}

TEST_F(SettingsActionsTest, AgentOffStopsTheRunningServerAndClearsTheRetry) {
    auto started = rig.agent->start(
        agent::server::make_request_channel().first, [] {}, app().allow_destructive);
    ASSERT_TRUE(started.has_value());
    app().agent_server = std::move(*started);
    // A pending retry time is set so that turning the agent off has a retry to clear as well as a
    // server to drop.
    app().agent_retry_at = rig.clock.now() + 5s;
    // Reading the journal count first turns the later check into a difference, unaffected by drops
    // logged earlier.
    auto drops = rig.journal->count("drop agent_server");
    run(Action::SetFlag{"agent", false});
    EXPECT_EQ(app().agent_server, nullptr);
    EXPECT_EQ(rig.journal->count("drop agent_server"), drops + 1);
    EXPECT_FALSE(app().agent_retry_at.has_value());
}

TEST_F(SettingsActionsTest, WatchStartsTheWatcherOverTheFoldersAndOffDropsItAndItsChannel) {
    auto music = rig.data / "music";
    ASSERT_TRUE(db::add_folder(app().db, music).has_value());
    // Switching watch off first gives a known start with no watcher and no event channel.
    run(Action::SetFlag{"watch", false});
    EXPECT_EQ(app().folder_watcher, nullptr);
    EXPECT_FALSE(app().watch_events.has_value());

    run(Action::SetFlag{"watch", true});
    EXPECT_NE(app().folder_watcher, nullptr);
    EXPECT_TRUE(app().watch_events.has_value());
    // The watcher's roots are exactly the folders stored in the database, here only the one just
    // added.
    EXPECT_EQ(rig.watcher->roots, std::vector<std::filesystem::path>{music});

    auto drops = rig.journal->count("drop folder_watch");
    run(Action::SetFlag{"watch", false});
    EXPECT_EQ(app().folder_watcher, nullptr);
    EXPECT_FALSE(app().watch_events.has_value());
    EXPECT_EQ(rig.journal->count("drop folder_watch"), drops + 1);
}

TEST_F(SettingsActionsTest, SmartShuffleMarksTheQueueRowsForReload) {
    // The flag is cleared first, so the true seen afterwards can only come from this action.
    app().queue_rows_dirty = false;
    run(Action::SetFlag{"smart_shuffle", true});
    EXPECT_TRUE(app().queue_rows_dirty);
}

TEST_F(SettingsActionsTest, RemovingMissingSongsTurnedOnRescansQuietly) {
    rig.add_track(rig.data / "gone" / "a.flac", "Gone");
    run(Action::SetFlag{"auto_remove_missing", false});
    // Turning the option off spawns no scan. Turning it on spawns exactly one scan, and that scan
    // is marked quiet.
    EXPECT_TRUE(rig.scans->spawned.empty());
    run(Action::SetFlag{"auto_remove_missing", true});
    ASSERT_EQ(rig.scans->spawned.size(), 1u);
    EXPECT_TRUE(app().scan_quiet);
}

TEST_F(SettingsActionsTest, SleepTimerOfTheLargestMinuteCountNeverOverflows) {
    // This is the largest uint32 minute count, roughly 8,000 years. The deadline must still land
    // more than a year ahead, so converting the minutes to a clock duration must not wrap around.
    run(Action::SetSleepTimer{std::numeric_limits<std::uint32_t>::max()});
    ASSERT_TRUE(app().sleep_deadline.has_value());
    EXPECT_GT(*app().sleep_deadline, rig.clock.now() + std::chrono::hours(24 * 365));
}

TEST_F(SettingsActionsTest, ReplayGainOnWithNothingPlayingLeavesUnityGain) {
    run(Action::SetFlag{"replaygain", false});
    run(Action::SetFlag{"replaygain", true});
    // With nothing playing there is no track gain to apply, so switching ReplayGain off and back
    // on must leave the factor at 1.0.
    EXPECT_FLOAT_EQ(app().engine->replaygain_factor(), 1.0f);
}

TEST_F(SettingsActionsTest, CrossfadeIsCappedAtEightSeconds) {
    struct Case {
        std::uint32_t ms;
        std::uint32_t stored;
    };
    // Values up to 8000 ms pass unchanged, but 20000 is both stored and applied as 8000. Every
    // case saves, and the engine gets the stored value, not the requested one.
    for (auto c : {Case{0, 0}, Case{2500, 2500}, Case{8000, 8000}, Case{20000, 8000}}) {
        SCOPED_TRACE(c.ms);
        EXPECT_TRUE(run_and_saved(Action::SetCrossfade{c.ms}));
        EXPECT_EQ(app().settings.crossfade_ms, c.stored);
        EXPECT_EQ(app().engine->crossfade, std::chrono::milliseconds(c.stored));
    }
}

TEST_F(SettingsActionsTest, EqBandTable) {
    struct Case {
        std::size_t band;
        float gain;
        bool saves;
        float stored; // in that band (when it exists)
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Gains are clamped to ±12 dB: 30 and +inf become 12, while -40 and -inf become -12. NaN
    // becomes 0. Band 5 is past the five bands, so nothing changes and nothing is saved.
    for (auto c :
         {Case{0, 3.5f, true, 3.5f}, Case{4, 30.0f, true, 12.0f}, Case{2, -40.0f, true, -12.0f},
          Case{1, nan, true, 0.0f}, Case{3, inf, true, 12.0f}, Case{3, -inf, true, -12.0f},
          Case{5, 6.0f, false, 0.0f}}) {
        SCOPED_TRACE(c.band);
        // The snapshot is taken per case so the out-of-range band can be checked to leave Settings
        // untouched.
        auto before = app().settings;
        EXPECT_EQ(run_and_saved(Action::SetEqBand{c.band, c.gain}), c.saves);
        if (c.band >= 5) {
            EXPECT_EQ(app().settings, before);
            continue;
        }
        EXPECT_EQ(app().settings.eq_gains_db[c.band], c.stored);
        EXPECT_EQ(eq().gain(c.band), c.stored);
    }
}

TEST_F(SettingsActionsTest, ResetEqFlattensButKeepsTheSwitch) {
    // The switch is turned on and band 2 raised first, so the reset has a gain to flatten and a
    // switch to leave alone.
    run(Action::SetFlag{"eq", true});
    run(Action::SetEqBand{2, 5.0f});
    EXPECT_TRUE(run_and_saved(Action::ResetEq{}));
    EXPECT_EQ(app().settings.eq_gains_db, (std::array<float, 5>{}));
    EXPECT_EQ(eq().gain(2), 0.0f);
    EXPECT_TRUE(app().settings.eq_enabled);
    EXPECT_EQ(toasts().back(),
              std::pair(ui::ToastKind::Info, std::string("Equalizer reset to flat")));
}

TEST_F(SettingsActionsTest, BuiltInPresetsByExactNameOnly) {
    for (const auto& preset : eq::builtin_presets()) {
        SCOPED_TRACE(preset.name);
        // The EQ is turned off in both Settings and the engine before each preset, so applying the
        // preset must switch both back on.
        app().settings.eq_enabled = false;
        eq().set_enabled(false);
        EXPECT_TRUE(run_and_saved(Action::ApplyEqPreset{preset.name}));
        EXPECT_EQ(app().settings.eq_gains_db, preset.gains_db);
        for (std::size_t b = 0; b < 5; ++b)
            EXPECT_EQ(eq().gain(b), preset.gains_db[b]);
        EXPECT_TRUE(app().settings.eq_enabled);
        EXPECT_TRUE(eq().is_enabled());
        EXPECT_EQ(toasts().back(),
                  std::pair(ui::ToastKind::Success, "Equalizer set to " + preset.name));
    }
    // None of these names matches a built-in preset exactly as written. Each is refused with no
    // change, no save and no new toast.
    for (std::string_view name : {"bass boost", "FLAT", "Custom", ""}) {
        SCOPED_TRACE(name);
        auto before = app().settings;
        auto shown = toasts().size();
        EXPECT_FALSE(run_and_saved(Action::ApplyEqPreset{name}));
        EXPECT_EQ(app().settings, before);
        EXPECT_EQ(toasts().size(), shown);
    }
}

TEST_F(SettingsActionsTest, SaveEqPresetTrimsAndReplacesByTrimmedName) {
    app().settings.custom_eq_presets = {EqPreset{"Mine", {1, 1, 1, 1, 1}},
                                        EqPreset{"Other", {2, 2, 2, 2, 2}}};
    run(Action::SetEqBand{0, 4.0f});
    // The name is padded with spaces, a tab and a no-break space (U+00A0). Trimming removes all of
    // them and leaves "Mine".
    EXPECT_TRUE(run_and_saved(Action::SaveEqPreset{" \t Mine\u00a0 "}));
    // The old "Mine" is removed and the new one is appended after "Other". It holds the current
    // gains: band 0 at 4, the other bands at 0.
    std::vector<EqPreset> expected = {EqPreset{"Other", {2, 2, 2, 2, 2}},
                                      EqPreset{"Mine", {4, 0, 0, 0, 0}}};
    EXPECT_EQ(app().settings.custom_eq_presets, expected);
    EXPECT_EQ(settings::load_settings().custom_eq_presets, expected);
    EXPECT_EQ(toasts().back(),
              std::pair(ui::ToastKind::Success, std::string("Saved equalizer preset Mine")));
}

TEST_F(SettingsActionsTest, SaveEqPresetWithABlankNameIsRefused) {
    // A name made only of whitespace, including an em space (U+2003), counts as blank. It is
    // refused with an error toast and no save.
    EXPECT_FALSE(run_and_saved(Action::SaveEqPreset{"  \u2003 "}));
    EXPECT_TRUE(app().settings.custom_eq_presets.empty());
    EXPECT_EQ(toasts().back(),
              std::pair(ui::ToastKind::Error, std::string("Give the preset a name first.")));
}

TEST_F(SettingsActionsTest, DeleteEqPresetSavesAndSaysSoEvenWhenAbsent) {
    app().settings.custom_eq_presets = {EqPreset{"A", {}}, EqPreset{"B", {}}, EqPreset{"A", {}}};
    // Every entry named "A" is removed, duplicates included.
    EXPECT_TRUE(run_and_saved(Action::DeleteEqPreset{"A"}));
    EXPECT_EQ(app().settings.custom_eq_presets, (std::vector<EqPreset>{EqPreset{"B", {}}}));
    // Deleting a name that is absent still saves and still shows the info toast.
    EXPECT_TRUE(run_and_saved(Action::DeleteEqPreset{"Nope"}));
    EXPECT_EQ(toasts().back(),
              std::pair(ui::ToastKind::Info, std::string("Deleted equalizer preset Nope")));
}

TEST_F(SettingsActionsTest, ThemeAndAccentTable) {
    struct Case {
        bool theme; // else accent
        std::string_view value;
        std::string_view drawn_theme;
        std::string_view drawn_accent;
    };
    // The rows depend on their order. "Snow" and "dark" are stored as given but drawn as ice.
    // Accent "rose" is drawn over the stored "dark", which shows as ice. Setting "snow" again
    // keeps the rose accent. "purple" is stored but drawn as the ice accent.
    for (auto c : {Case{true, "snow", "snow", "ice"}, Case{true, "Snow", "ice", "ice"},
                   Case{true, "dark", "ice", "ice"}, Case{false, "rose", "ice", "rose"},
                   Case{true, "snow", "snow", "rose"}, Case{false, "purple", "snow", "ice"}}) {
        SCOPED_TRACE(c.value);
        if (c.theme)
            EXPECT_TRUE(run_and_saved(Action::SetTheme{c.value}));
        else
            EXPECT_TRUE(run_and_saved(Action::SetAccent{c.value}));
        // The raw value is stored even when it falls back to ice for drawing.
        EXPECT_EQ(c.theme ? app().settings.theme : app().settings.accent, c.value);
        EXPECT_EQ(app().theme_colors, ui::theme::colors_for(c.drawn_theme, c.drawn_accent));
    }
}

TEST_F(SettingsActionsTest, DensityIsStoredAsGiven) {
    EXPECT_TRUE(run_and_saved(Action::SetDensity{"compact"}));
    EXPECT_EQ(settings::load_settings().density, "compact");
}

TEST_F(SettingsActionsTest, SleepTimerTable) {
    struct Case {
        std::optional<std::uint32_t> minutes;
        ui::ToastKind kind;
        std::string text;
    };
    app().settings.volume = 0.6f;
    for (const auto& c : {Case{std::nullopt, ui::ToastKind::Info, "Sleep timer cancelled"},
                          Case{1, ui::ToastKind::Success, "Music will pause in 1 minute"},
                          Case{30, ui::ToastKind::Success, "Music will pause in 30 minutes"},
                          Case{std::nullopt, ui::ToastKind::Info, "Sleep timer cancelled"}}) {
        SCOPED_TRACE(c.text);
        // The engine volume is lowered before each case. Setting or cancelling the timer must
        // restore the stored 0.6.
        app().engine->set_volume(0.1f); // as a fade-out would have left it
        // Sleep timer changes never write the settings file.
        EXPECT_FALSE(run_and_saved(Action::SetSleepTimer{c.minutes}));
        if (c.minutes)
            EXPECT_EQ(app().sleep_deadline, rig.clock.now() + std::chrono::minutes(*c.minutes));
        else
            EXPECT_FALSE(app().sleep_deadline.has_value());
        EXPECT_FLOAT_EQ(app().engine->volume(), 0.6f);
        EXPECT_EQ(toasts().back(), std::pair(c.kind, c.text));
    }
    // When muted, restoring the volume sets the engine to 0 rather than the stored volume.
    app().settings.muted = true;
    run(Action::SetSleepTimer{15});
    EXPECT_FLOAT_EQ(app().engine->volume(), 0.0f);
}

TEST_F(SettingsActionsTest, OutputDeviceTable) {
    struct Case {
        std::optional<std::string> device;
        bool open_fails;
        bool saves;
        std::optional<std::string> stored;
        std::optional<std::string> toast;
    };
    const std::string gone =
        "That audio output is no longer available. Try Default or reconnect the device.";
    const std::string failed =
        "Fenwa Music couldn't open that audio output. Try Default or reconnect the device.";
    // The rows run in order. Picking "Manual output" saves it. "Unplugged" is not found, so the
    // stored device stays and a "gone" error appears. A failed open keeps the stored device and
    // shows the "failed" error. nullopt picks Default and saves. "manual output" in lower case is
    // not found.
    for (const auto& c : {
             Case{"Manual output", false, true, "Manual output", std::nullopt},
             Case{"Unplugged", false, false, "Manual output", gone},
             Case{"Manual output", true, false, "Manual output", failed},
             Case{std::nullopt, false, true, std::nullopt, std::nullopt},
             Case{"manual output", false, false, std::nullopt, gone},
         }) {
        SCOPED_TRACE(c.device.value_or("(default)"));
        rig.audio->config().open_error =
            c.open_fails ? std::optional<std::string>("device busy") : std::nullopt;
        // Playback is set on before each case, so the final check shows whether this action
        // stopped it.
        app().playing = true;
        auto shown = toasts().size();
        EXPECT_EQ(run_and_saved(Action::SetOutputDevice{c.device}), c.saves);
        EXPECT_EQ(app().settings.output_device, c.stored);
        if (c.toast) {
            ASSERT_EQ(toasts().size(), shown + 1);
            EXPECT_EQ(toasts().back(), std::pair(ui::ToastKind::Error, *c.toast));
        } else {
            EXPECT_EQ(toasts().size(), shown);
        }
        // Only a failed switch stops playback; a missing device leaves it alone.
        EXPECT_EQ(app().playing, !c.open_fails);
    }
}

TEST_F(SettingsActionsTest, OpenSettingsShowsThePageAndMarksItsFiguresForReload) {
    app().stats_dirty = false;
    app().health_dirty = false;
    // Opening the page writes nothing. It switches the view and flags stats and health for reload.
    EXPECT_FALSE(run_and_saved(Action::OpenSettings{}));
    EXPECT_TRUE(app().ui.view.is<View::Settings>());
    EXPECT_TRUE(app().stats_dirty);
    EXPECT_TRUE(app().health_dirty);
}

TEST_F(SettingsActionsTest, LyricsToggleIsNotSaved) {
    // Toggling lyrics flips lyrics_open each time and never saves.
    EXPECT_FALSE(run_and_saved(Action::ToggleLyrics{}));
    EXPECT_TRUE(app().ui.lyrics_open);
    run(Action::ToggleLyrics{});
    EXPECT_FALSE(app().ui.lyrics_open);
}

TEST_F(SettingsActionsTest, SliderDragAppliesLiveAndWritesTheFileOnceOnRelease) {
    // While a slider is held, crossfade, EQ band, preamp and max volume changes take effect at
    // once but write nothing.
    app().ui.settings_slider_held = true;
    for (std::uint32_t ms : {1000u, 2000u, 3000u}) {
        EXPECT_FALSE(run_and_saved(Action::SetCrossfade{ms}));
        EXPECT_EQ(app().engine->crossfade, std::chrono::milliseconds(ms));
    }
    for (float g : {1.0f, 2.0f}) {
        EXPECT_FALSE(run_and_saved(Action::SetEqBand{1, g}));
        EXPECT_EQ(eq().gain(1), g);
    }
    EXPECT_FALSE(run_and_saved(Action::SetPreamp{3.0f}));
    EXPECT_FLOAT_EQ(app().settings.preamp_db, 3.0f);
    EXPECT_FALSE(run_and_saved(Action::SetMaxVolume{0.7f}));
    EXPECT_FLOAT_EQ(app().settings.max_volume, 0.7f);
    app().ui.settings_slider_held = false;
    // After release, SaveSettings writes the last values reached: 3000 ms, band 1 at 2.0, preamp
    // 3.0 and max volume 0.7.
    EXPECT_TRUE(run_and_saved(Action::SaveSettings{}));
    auto saved = settings::load_settings();
    EXPECT_EQ(saved.crossfade_ms, 3000u);
    EXPECT_EQ(saved.eq_gains_db[1], 2.0f);
    EXPECT_FLOAT_EQ(saved.preamp_db, 3.0f);
    EXPECT_FLOAT_EQ(saved.max_volume, 0.7f);
    // Released, each slider writes its value at once again.
    EXPECT_TRUE(run_and_saved(Action::SetCrossfade{500}));
    EXPECT_TRUE(run_and_saved(Action::SetPreamp{1.0f}));
}

} // namespace
} // namespace fenwa
