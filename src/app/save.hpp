#pragma once

// Writing the user's state: "settings.json" after one setting changed, or the live playback and
// view state into the settings and then "settings.json" and "session.json" together. A failure
// leaves the old files and is told once until a save succeeds again.

#include "settings/session.hpp"

namespace fenwa::app {

class App;

// Writes the settings as they are.
void save_settings(App& app);

// For a settings slider's value: writes the settings unless a slider is still held. A drag
// pushes its value every frame; the page pushes SaveSettings on release, so one drag writes the
// file once.
void save_settings_unless_dragging(App& app);

// Copies the queue's shuffle and repeat and the view state into the settings, then writes the
// settings and the session.
void save_settings_and_session(App& app);

// The session of the live queue, position and play state.
Session current_session(const App& app);

} // namespace fenwa::app
