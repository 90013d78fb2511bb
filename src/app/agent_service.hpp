#pragma once

// The agent server of the running program: the loopback HTTP server, started with the
// application's request channel so that commands needing the player reach the UI thread.

#include "app/services.hpp"

#include <memory>

namespace fenwa::app {

std::unique_ptr<AgentServer> loopback_agent_server();

} // namespace fenwa::app
