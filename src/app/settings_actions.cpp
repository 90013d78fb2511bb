// The settings page, the equalizer, the player's more-options popup and the command palette:
// each action writes the setting, pushes the new value into what runs on it, saves where the
// change is one the user expects to outlive the run, and says so in a toast where that helps.

#include "app/settings_actions.hpp"
#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/save.hpp"
#include "app/scans.hpp"
#include "app/sleep_timer.hpp"
#include "app/view_state.hpp"
#include "app/watch.hpp"
#include "eq/params.hpp"
#include "ui/theme/theme.hpp"
#include "util/unicode.hpp"
#include "visual/analyser_tap.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <fmt/format.h>

namespace fenwa::app {

namespace {

// The crossfade setting's upper bound: SetCrossfade clamps the requested length, so 12000 ms is
// stored and played as 8000 ms, while 3000 ms passes unchanged.
constexpr std::uint32_t MAX_CROSSFADE_MS = 8000;
// A band gain sent by SetEqBand is clamped to plus or minus this value, so 15.5 dB is stored as 12
// and -20 dB as -12.
constexpr float MAX_EQ_GAIN_DB = 12.0f;

// The built-in curves an action may name, compared byte for byte: the settings page sends
// these exact words, so a different spelling is not a request for one of them.
constexpr std::array<std::string_view, 5> BUILTIN_PRESET_NAMES = {"Flat", "Warm", "Vocal", "Bright",
                                                                  "Bass boost"};

void toast(App& app, ui::ToastKind kind, std::string text) {
    notify(app, kind, std::move(text));
}

// The settings field is written by the caller either way; only the running equalizer, when the
// engine has one, also gets the gain, after eq::sanitize_gain.
void set_shared_gain(App& app, std::size_t band, float db) {
    if (app.engine->eq)
        app.engine->eq->set_gain(band, eq::sanitize_gain(db));
}

void set_shared_eq_enabled(App& app, bool on) {
    if (app.engine->eq)
        app.engine->eq->set_enabled(on);
}

// The engine gets the now-playing track's ReplayGain value only when the flag is on, a song is
// loaded and the engine has a current player; otherwise it gets none, so turning the flag off
// passes no gain.
void apply_replaygain_flag(App& app, bool on) {
    std::optional<float> gain;
    if (on && app.now_playing && app.engine->has_current_player())
        gain = app.now_playing->replaygain_track;
    app.engine->set_replaygain(gain);
}

void stop_agent_server(App& app) {
    // Dropping the handle shuts the server down and deletes its endpoint file.
    app.agent_server.reset();
}

// Maps a key word to its settings field and pushes the value into what uses it. An unknown key
// only logs a warning; the caller still saves the settings.
void set_flag(App& app, std::string_view key, bool value) {
    Settings& s = app.settings;
    if (key == "restore") {
        s.restore_playback = value;
    } else if (key == "session") {
        s.remember_session = value;
    } else if (key == "replaygain") {
        s.replaygain = value;
        apply_replaygain_flag(app, value);
    } else if (key == "gapless") {
        s.gapless = value;
        app.engine->gapless = value;
    } else if (key == "watch") {
        s.watch_folders = value;
        start_folder_watcher(app);
    } else if (key == "auto_remove_missing") {
        s.auto_remove_missing = value;
        // Songs that already went missing are cleared out now rather than at the next rescan.
        if (value)
            rescan_all(app, true);
    } else if (key == "tray") {
        s.minimize_to_tray = value;
    } else if (key == "eq") {
        s.eq_enabled = value;
        set_shared_eq_enabled(app, value);
    } else if (key == "agent") {
        s.agent_enabled = value;
        // For either value the pending retry time is cleared; turning the agent off also drops the
        // running server.
        app.agent_retry_at.reset();
        if (!value)
            stop_agent_server(app);
    } else if (key == "agent_destructive") {
        s.agent_allow_destructive = value;
        // The shared flag, when there is one, is updated in place, so a running server sees the
        // new value without a restart.
        if (app.allow_destructive)
            app.allow_destructive->store(value);
    } else if (key == "visualiser") {
        s.visualiser = value;
        if (app.analyser)
            app.analyser->enabled.store(value);
    } else if (key == "smart_shuffle") {
        s.smart_shuffle = value;
        queue::set_smart_shuffle(app.queue, value, app.clock);
        // The shuffle mode changed the queue, so its rows are marked for a rebuild.
        app.queue_rows_dirty = true;
    } else if (key == "smart_crossfade") {
        s.smart_crossfade = value;
        app.engine->smart_crossfade = value;
    } else if (key == "follow_current") {
        s.follow_current = value;
    } else {
        FENWA_WARN(LOG_TARGET, "unknown boolean setting", log::text("key", key));
    }
}

// The deadline is counted from the clock's current time. The toast picks singular or plural: 1
// gives "in 1 minute", 30 gives "in 30 minutes", and none cancels.
void set_sleep_timer(App& app, std::optional<std::uint32_t> minutes) {
    if (minutes)
        app.sleep_deadline = sleep_deadline_after(app.clock.now(), *minutes);
    else
        app.sleep_deadline.reset();
    // A running timer may have begun fading the music out; setting the volume again undoes it.
    app.engine->set_volume(app.settings.muted ? 0.0f : settings::volume(app.settings));
    if (!minutes)
        toast(app, ui::ToastKind::Info, "Sleep timer cancelled");
    else if (*minutes == 1)
        toast(app, ui::ToastKind::Success, "Music will pause in 1 minute");
    else
        toast(app, ui::ToastKind::Success, fmt::format("Music will pause in {} minutes", *minutes));
}

// Saves the choice only after the engine has switched; none asks for the default output. A named
// device must still be among the backend's output names, otherwise nothing changes and the user
// gets an error toast.
void set_output_device(App& app, std::optional<std::string> device) {
    if (device) {
        auto names = engine::output_device_names(*app.audio_backend);
        if (std::ranges::find(names, *device) == names.end()) {
            toast(app, ui::ToastKind::Error,
                  "That audio output is no longer available. Try Default or reconnect the device.");
            return;
        }
    }
    auto switched = app.engine->switch_output_device(device);
    if (switched) {
        app.settings.output_device = std::move(device);
        save_settings(app);
        return;
    }
    // On a failed switch the stored device keeps its old value and playback is marked as stopped.
    app.playing = false;
    FENWA_WARN(LOG_TARGET, "audio output change failed", log::err(switched.error()));
    toast(app, ui::ToastKind::Error,
          "Fenwa Music couldn't open that audio output. Try Default or reconnect the device.");
}

void set_eq_band(App& app, std::size_t band, float gain_db) {
    // A band index at or past EqParams::BANDS is ignored without a message.
    if (band >= EqParams::BANDS)
        return;
    // A gain that is not a number has no place in the settings file either (JSON has no NaN):
    // it is stored as flat, the same value the equalizer plays.
    float g = std::isnan(gain_db) ? 0.0f : std::clamp(gain_db, -MAX_EQ_GAIN_DB, MAX_EQ_GAIN_DB);
    app.settings.eq_gains_db[band] = g;
    set_shared_gain(app, band, g);
    save_settings_unless_dragging(app);
}

// Sets every band to 0 dB in both the settings and the running equalizer; whether the equalizer is
// on is left as it was.
void reset_eq(App& app) {
    for (std::size_t band = 0; band < EqParams::BANDS; ++band) {
        app.settings.eq_gains_db[band] = 0.0f;
        set_shared_gain(app, band, 0.0f);
    }
    save_settings(app);
    toast(app, ui::ToastKind::Info, "Equalizer reset to flat");
}

// The name must pass two checks: it must be one of the accepted words, and it must be found in
// eq::builtin_presets. Failing either returns without a toast. Custom presets are not applied
// here.
void apply_eq_preset(App& app, std::string_view name) {
    if (std::ranges::find(BUILTIN_PRESET_NAMES, name) == BUILTIN_PRESET_NAMES.end())
        return;
    const auto& presets = eq::builtin_presets();
    auto preset = std::ranges::find_if(presets, [&](const EqPreset& p) { return p.name == name; });
    if (preset == presets.end())
        return;
    app.settings.eq_gains_db = preset->gains_db;
    for (std::size_t band = 0; band < EqParams::BANDS; ++band)
        set_shared_gain(app, band, preset->gains_db[band]);
    // A chosen preset would not be heard with the equalizer off, so applying one also switches it
    // on.
    if (!app.settings.eq_enabled) {
        app.settings.eq_enabled = true;
        set_shared_eq_enabled(app, true);
    }
    save_settings(app);
    toast(app, ui::ToastKind::Success, fmt::format("Equalizer set to {}", name));
}

// SetTheme and SetAccent both come here after writing their field; the colours come from the
// resolved theme and accent names of the updated settings.
void recompute_theme(App& app) {
    app.theme_colors = ui::theme::colors_for(settings::theme_name(app.settings),
                                             settings::accent_name(app.settings));
    save_settings(app);
}

void save_eq_preset(App& app, const std::string& name) {
    // The name is trimmed first, so " Rock " is saved as "Rock" and a name of only spaces is
    // rejected.
    std::string trimmed(util::trim(name));
    if (trimmed.empty()) {
        toast(app, ui::ToastKind::Error, "Give the preset a name first.");
        return;
    }
    auto& list = app.settings.custom_eq_presets;
    // A preset of the same name is removed before the new one is appended, so saving "Rock" again
    // replaces it and moves it to the end of the list.
    std::erase_if(list, [&](const EqPreset& p) { return p.name == trimmed; });
    list.push_back(EqPreset{trimmed, app.settings.eq_gains_db});
    save_settings(app);
    toast(app, ui::ToastKind::Success, fmt::format("Saved equalizer preset {}", trimmed));
}

void delete_eq_preset(App& app, const std::string& name) {
    // The name is matched exactly, untrimmed; the settings are saved and the toast is shown even
    // when no preset matched.
    std::erase_if(app.settings.custom_eq_presets,
                  [&](const EqPreset& p) { return p.name == name; });
    save_settings(app);
    toast(app, ui::ToastKind::Info, fmt::format("Deleted equalizer preset {}", name));
}

} // namespace

void handle_settings(App& app, Action action, host::Context& ctx) {
    // The lambda binds to the alternative inside the local copy of the action, so SetOutputDevice
    // can move its device string out.
    std::visit(
        [&](auto& a) {
            using A = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<A, Action::OpenSettings>) {
                ui::navigate(app, View{View::Settings{}});
                app.stats_dirty = true;
                app.health_dirty = true;
            } else if constexpr (std::is_same_v<A, Action::SetSleepTimer>) {
                set_sleep_timer(app, a.minutes);
            } else if constexpr (std::is_same_v<A, Action::SaveSettings>) {
                save_settings(app);
            } else if constexpr (std::is_same_v<A, Action::SetOutputDevice>) {
                set_output_device(app, std::move(a.device));
            } else if constexpr (std::is_same_v<A, Action::SetFlag>) {
                set_flag(app, a.key, a.value);
                // Every flag change is saved at once, including one with an unknown key.
                save_settings(app);
            } else if constexpr (std::is_same_v<A, Action::SetCrossfade>) {
                std::uint32_t ms = std::min(a.ms, MAX_CROSSFADE_MS);
                app.settings.crossfade_ms = ms;
                // The engine gets the new length at once; only saving is left to
                // save_settings_unless_dragging.
                app.engine->crossfade = std::chrono::milliseconds(ms);
                save_settings_unless_dragging(app);
            } else if constexpr (std::is_same_v<A, Action::SetEqBand>) {
                set_eq_band(app, a.band, a.gain_db);
            } else if constexpr (std::is_same_v<A, Action::ResetEq>) {
                reset_eq(app);
            } else if constexpr (std::is_same_v<A, Action::ApplyEqPreset>) {
                apply_eq_preset(app, a.name);
            } else if constexpr (std::is_same_v<A, Action::SetTheme>) {
                app.settings.theme = std::string(a.name);
                recompute_theme(app);
            } else if constexpr (std::is_same_v<A, Action::SetAccent>) {
                app.settings.accent = std::string(a.name);
                recompute_theme(app);
            } else if constexpr (std::is_same_v<A, Action::SetDensity>) {
                app.settings.density = std::string(a.name);
                save_settings(app);
            } else if constexpr (std::is_same_v<A, Action::SaveEqPreset>) {
                save_eq_preset(app, a.name);
            } else if constexpr (std::is_same_v<A, Action::DeleteEqPreset>) {
                delete_eq_preset(app, a.name);
            } else if constexpr (std::is_same_v<A, Action::ToggleLyrics>) {
                app.ui.lyrics_open = !app.ui.lyrics_open;
            } else {
                // Any action not handled above, including those of other pages, goes to the
                // service-page handler, which ignores the kinds it does not know.
                handle_service_page(app, action, ctx);
            }
        },
        action.value);
}

} // namespace fenwa::app
