#pragma once

// The two per-frame entries and the end of the UI pass. The UI pass is split so that tests can
// run a frame without a window: the snapshot is built by a pure function, the drawing is the
// only step that touches the UI, and `finish_frame` expires the toasts and carries out the
// actions the drawing pushed.

#include "app/model/snapshot.hpp"
#include "host/host.hpp"
#include "util/clock.hpp"

namespace fenwa::app {

class App;

// The per-frame logic, before the UI pass: its steps in their fixed order.
void frame_logic(App& app, host::Context& ctx);

// Takes the download-folder picker's answer when it came: a chosen folder becomes the setting
// and is saved; a picker that closed without answering is told to the user.
void poll_folder_pick(App& app);
// Follows the running download; once it ended, marks the lists for a reload and tells the user
// how it went.
void poll_download(App& app, host::Context& ctx);
// Styles the toolkit with the application's colours when they differ from the ones it has.
void reapply_theme(App& app);

// Hands the engine the song that comes next when its transition is due.
void preload_next_track(App& app);

// The per-frame UI: snapshot, shell, overlays, then `finish_frame`.
void frame_ui(App& app, host::Context& ctx);

// The read-only picture of `app` for this frame.
UiSnapshot build_snapshot(const App& app, bool maximized);

// Whether a modal overlay is open (palette, shortcut sheet, confirm dialog, inspector, editor).
bool overlay_open(const UiState& ui);

// Removes the toasts whose whole seconds of age reach their lifetime.
void expire_toasts(UiState& ui, util::Instant now);

// Expires the toasts, then carries out every action in push order.
void finish_frame(App& app, host::Context& ctx, ActionList actions);

// The exit hook: stops the agent server, clears the launcher progress, saves, deletes "hwnd".
void on_exit(App& app);

} // namespace fenwa::app
