#pragma once

// The end of every frame: when the next frame is wanted, and the autosave of the settings and
// the session.

#include "host/host.hpp"

#include <chrono>

namespace fenwa::app {

class App;

// The delay before the next frame: 16 ms while a crossfade or a gapless hand-over moves, 120 ms
// while playing, 200 ms while scanning, 500 ms with a sleep timer, else a second.
std::chrono::milliseconds repaint_delay(const App& app);

// Asks the toolkit for the next frame after `repaint_delay`; earlier requests of the frame win.
void schedule_repaint(App& app, host::Context& ctx);

// Writes "settings.json" and "session.json" when more than 8 seconds passed since the last
// autosave, whether or not anything changed.
void autosave(App& app);

} // namespace fenwa::app
