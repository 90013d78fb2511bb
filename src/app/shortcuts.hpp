#pragma once

// Keyboard shortcuts: the key presses of a frame that no widget took, turned into actions. The
// few keys that only open or close a piece of the UI (the palette, the shortcut sheet, the full
// player, a playlist name being edited, the search text) change the UI state directly; every
// other shortcut goes through the dispatcher like the same action from a button.

#include "app/model/snapshot.hpp"
#include "host/host.hpp"

namespace fenwa::app {

class App;

// Reads the frame's keys and changes the UI flags they stand for; returns the actions to carry
// out, in the order of the shortcut table, each at most once however often its key was pressed.
ActionList shortcut_actions(App& app, const host::KeyboardState& keys);

// The frame's shortcuts from the host's keyboard, carried out through the dispatcher.
void handle_shortcuts(App& app, host::Context& ctx);

} // namespace fenwa::app
