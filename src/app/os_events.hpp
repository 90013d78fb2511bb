#pragma once

// Input from outside the window, taken once a frame on the UI thread: the notification-area
// icon and its menu, the desktop's media controls, the sound server's device changes, and the
// memory checkpoints shortly after start.

#include "host/host.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::app {

class App;

enum class TrayAction : std::uint8_t { Show = 0, Play = 1, Next = 2, Prev = 3, Quit = 4 };

// The action a menu id asks for; none for an id the menu doesn't have.
std::optional<TrayAction> tray_action_for(std::string_view menu_id);

void drain_tray_events(App& app, host::Context& ctx);
void drain_media_events(App& app, host::Context& ctx);

void handle_device_events(App& app);
void memory_checkpoint(App& app, host::Context& ctx);

} // namespace fenwa::app
