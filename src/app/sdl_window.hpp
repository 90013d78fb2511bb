#pragma once

// The window commands of the running program: SDL for visibility, focus, size and the
// maximised and minimised states, the window manager for a drag on the title bar or an edge.

#include "app/services.hpp"
#include "host/host.hpp"

#include <memory>

namespace fenwa::app {

// Commands for the host's window; `close` ends the host's frame loop after the frame.
std::unique_ptr<WindowCommands> sdl_window_commands(host::Context& ctx);

} // namespace fenwa::app
