/*
 * Handles input that comes from outside the window, called from the UI loop. Tray menu ids and
 * media-control events become the same Actions the window sends through apply_action. The
 * exception is a media Play, which runs its own logic so that it never pauses. Device change codes
 * lead to a fresh device list and, when needed, a switch back to the system default output.
 * memory_checkpoint walks app.memory_checkpoint_stage through three timed readings, asking for
 * repaints so that each one is taken on time.
 */
#include "app/os_events.hpp"

#include "app/app.hpp"
#include "app/dispatch.hpp"
#include "app/playback.hpp"
#include "app/view_state.hpp"
#include "engine/engine.hpp"
#include "error/error.hpp"
#include "util/log.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdio>

namespace fenwa::app {

namespace {

// One memory reading, taken once this many whole seconds have passed since app.started_at.
struct Checkpoint {
    std::int64_t due_secs;
    const char* label;
};
// app.memory_checkpoint_stage indexes this table; once the stage reaches 3, every checkpoint is
// done.
constexpr Checkpoint CHECKPOINTS[] = {{1, "first-second"}, {3, "idle-3s"}, {8, "idle-8s"}};

// The renderer the window draws with, named in the checkpoint lines so that figures from
// different builds can be compared.
constexpr const char* RENDERER = "imgui-opengl3";

} // namespace

// Menu ids are matched exactly and by case; any other id gives nothing and is dropped.
std::optional<TrayAction> tray_action_for(std::string_view id) {
    if (id == "show")
        return TrayAction::Show;
    if (id == "play")
        return TrayAction::Play;
    if (id == "next")
        return TrayAction::Next;
    if (id == "prev")
        return TrayAction::Prev;
    if (id == "quit")
        return TrayAction::Quit;
    return std::nullopt;
}

void drain_tray_events(App& app, host::Context& ctx) {
    if (!app.tray.icon)
        return;
    // All ids are drained and mapped before any action runs, so no handler runs while the tray's
    // event list is still being read.
    std::vector<TrayAction> todo;
    for (const auto& id : app.tray.icon->drain_menu_events())
        if (auto action = tray_action_for(id))
            todo.push_back(*action);
    for (auto action : todo) {
        switch (action) {
        case TrayAction::Show:
            // Show raises and focuses the window; the other entries go through the same actions
            // the window's buttons send.
            app.window->set_visible(true);
            app.window->focus();
            break;
        case TrayAction::Play:
            apply_action(app, ctx, Action{Action::TogglePlay{}});
            break;
        case TrayAction::Next:
            apply_action(app, ctx, Action{Action::Next{}});
            break;
        case TrayAction::Prev:
            apply_action(app, ctx, Action{Action::Previous{}});
            break;
        case TrayAction::Quit:
            apply_action(app, ctx, Action{Action::Quit{}});
            break;
        }
    }
}

void drain_media_events(App& app, host::Context& ctx) {
    if (!app.media.controls)
        return;
    // The queue's lock is held only while the events move out, never while one is handled.
    auto events = app.media.controls->drain_events();
    for (auto& event : events) {
        std::visit(
            [&](auto& e) {
                using E = std::decay_t<decltype(e)>;
                // Play checks engine state as well as app.playing, so a stale flag with no current
                // player still leads to a real start.
                if constexpr (std::is_same_v<E, MediaEvent::Play>) {
                    // A media key's Play never pauses: when a song is already playing the
                    // request is done; a paused song resumes where it was; otherwise the queue's
                    // current entry starts.
                    if (app.playing && app.engine->has_current_player() &&
                        !app.engine->is_paused())
                        return;
                    if (app.engine->resume())
                        app.playing = true;
                    else
                        play_current_entry(app);
                } else if constexpr (std::is_same_v<E, MediaEvent::Pause>) {
                    app.engine->pause();
                    app.playing = false;
                } else if constexpr (std::is_same_v<E, MediaEvent::Toggle>) {
                    apply_action(app, ctx, Action{Action::TogglePlay{}});
                } else if constexpr (std::is_same_v<E, MediaEvent::Next>) {
                    apply_action(app, ctx, Action{Action::Next{}});
                } else if constexpr (std::is_same_v<E, MediaEvent::Previous>) {
                    apply_action(app, ctx, Action{Action::Previous{}});
                } else if constexpr (std::is_same_v<E, MediaEvent::Stop>) {
                    apply_action(app, ctx, Action{Action::Stop{}});
                } else if constexpr (std::is_same_v<E, MediaEvent::Seek>) {
                    // A media seek moves by a fixed five seconds, forward or back.
                    apply_action(app, ctx, Action{Action::SeekBy{e.forward ? 5 : -5}});
                } else if constexpr (std::is_same_v<E, MediaEvent::SetPosition>) {
                    // SetPosition goes straight to seek_to, so the failure count applies to it as
                    // well.
                    seek_to(app, e.position);
                } else if constexpr (std::is_same_v<E, MediaEvent::SetVolume>) {
                    apply_action(app, ctx, Action{Action::SetVolume{static_cast<float>(e.volume)}});
                }
                // SeekBy, OpenUri, Raise and Quit are not acted on.
            },
            event.value);
    }
}

void handle_device_events(App& app) {
    // Every pending code is drained in one call. Code 0 marks a change of the system default, and
    // any other code only causes the device list to be read again.
    bool default_changed = false;
    bool any = false;
    while (auto code = app.device_events.try_recv()) {
        any = true;
        if (*code == 0)
            default_changed = true;
    }
    if (!any)
        return;

    auto names = engine::output_device_names(*app.audio_backend);
    auto& chosen = app.settings.output_device;
    // The chosen speaker is missing from a non-empty list: the choice falls back to the system
    // default, and a failed switch leaves playback marked as stopped.
    if (chosen && !names.empty() &&
        std::find(names.begin(), names.end(), *chosen) == names.end()) {
        app.output_devices = std::move(names);
        chosen.reset();
        notify(app, ui::ToastKind::Error, "That speaker was unplugged. Using the system default.");
        if (auto switched = app.engine->switch_output_device(std::nullopt); !switched) {
            app.playing = false;
            notify(app, ui::ToastKind::Error, error::user_message(switched.error()));
        }
        return;
    }
    if (names.empty() && chosen) {
        // An empty list means the listing failed, not that every output went away: keep the
        // user's choice.
        FENWA_WARN(LOG_TARGET, "output device list came back empty; keeping the chosen device",
                   log::text("device", *chosen));
        return;
    }
    // From here on the list is used as it is. A switch is made only when the user follows the
    // default and that default changed; a named choice that is still present is left alone.
    app.output_devices = std::move(names);
    if (!chosen && default_changed) {
        if (auto switched = app.engine->switch_output_device(std::nullopt); switched) {
            notify(app, ui::ToastKind::Info, "Switched to the new default speaker");
        } else {
            app.playing = false;
            notify(app, ui::ToastKind::Error, error::user_message(switched.error()));
        }
    }
}

// Handles at most one checkpoint per call, then asks for a repaint in time for the next one.
void memory_checkpoint(App& app, host::Context& ctx) {
    if (app.memory_checkpoint_stage < 3) {
        const auto now = app.clock.now();
        // A clock reading at or before the start counts as zero elapsed seconds.
        const std::int64_t elapsed =
            now > app.started_at
                ? std::chrono::duration_cast<std::chrono::seconds>(now - app.started_at).count()
                : 0;
        const auto& checkpoint = CHECKPOINTS[app.memory_checkpoint_stage];
        // For example, with the first checkpoint due at one second and 400 ms elapsed, a repaint
        // is asked for in 600 ms, rounded up to whole milliseconds.
        if (elapsed < checkpoint.due_secs) {
            // An idle window draws no frames of its own: ask for the one the checkpoint is due in.
            ctx.request_repaint_after(std::chrono::ceil<std::chrono::milliseconds>(
                app.started_at + std::chrono::seconds(checkpoint.due_secs) - now));
            return;
        }
        // Without a probe reading, nothing is logged, but the stage still advances, so a missing
        // probe never stalls the sequence.
        if (auto reading = app.memory_probe->read()) {
            // Bytes are divided by 2^20 and printed with one decimal; 157286400 bytes prints as
            // 150.0.
            const double mib = static_cast<double>(reading->resident_bytes) / 1048576.0;
            const auto text = fmt::format("{:.1f}", mib);
            FENWA_INFO(LOG_TARGET, "process working set", log::text("working_set_mb", text),
                       log::text("checkpoint", checkpoint.label), log::text("renderer", RENDERER));
            std::fprintf(stderr, "working set %s: %s MB (%s)\n", checkpoint.label, text.c_str(),
                         RENDERER);
        }
        // Elapsed is in whole seconds. After the reading at one second, the three-second
        // checkpoint asks for a repaint (3 - 1) * 1000 = 2000 ms later.
        ++app.memory_checkpoint_stage;
        if (app.memory_checkpoint_stage < 3)
            ctx.request_repaint_after(std::chrono::milliseconds(
                (CHECKPOINTS[app.memory_checkpoint_stage].due_secs - elapsed) * 1000));
    }
    // In memory-profiling runs the window closes once all three readings are taken.
    if (app.memory_checkpoint_stage >= 3 && app.profile_memory)
        app.window->close();
}

} // namespace fenwa::app
