#pragma once

// The native window as the application keeps it: the one-time set-up once the window has an
// id (media controls, launcher progress, the "hwnd" file), the size rules of the mini player
// and of the full window, and the window actions of the title bar and the player.

#include "app/model/action/action.hpp"
#include "host/host.hpp"

#include <optional>
#include <utility>

namespace fenwa::app {

class App;

inline constexpr float MINI_WIDTH = 420.0f;
inline constexpr float MINI_HEIGHT = 136.0f;
inline constexpr float FULL_MIN_WIDTH = 860.0f;
inline constexpr float FULL_MIN_HEIGHT = 560.0f;
inline constexpr float RESTORED_SIDE_MAX = 10000.0f;

// Once, in the first frame whose window has an id: creates the media controls, sets up the
// launcher progress and writes the "hwnd" file.
void first_frame_setup(App& app);

// While the size rules are pending: brings the window to the mini player's size, or a full
// window that is too small to the saved size.
void apply_window_size_rules(App& app, host::Context& ctx);

// The full window's size from the saved one: each side within [its minimum, 10000], a side that
// is not a finite number becomes its minimum.
std::pair<float, float> restored_full_size(std::pair<float, float> saved);

} // namespace fenwa::app
