#pragma once

// The dispatcher: carries out one action on the application. Before each action it settles a
// song that ended since the last frame; after it, when the song that comes next changed while a
// gapless one was already appended, it restarts the current song in place so that the right
// one is prepared.

#include "app/model/action/action.hpp"
#include "host/host.hpp"

namespace fenwa::app {

class App;

void apply_action(App& app, host::Context& ctx, Action action);

// Plays the queue's current entry, choosing one first when there is none.
void play_current_entry(App& app);

// The playback and queue actions, tags 0 to 23.
void apply_playback_action(App& app, Action& action);

// Tags 57 to 63.
void handle_window(App& app, Action action, host::Context& ctx);
// Tags 64 to 85.
void handle_settings(App& app, Action action, host::Context& ctx);

} // namespace fenwa::app
