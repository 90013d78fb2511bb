#pragma once

// The agent-command executor: carries out one agent command on the live player, on the UI
// thread. The destructive guard comes first, then the playback tick; transport, queue and
// collection commands run here through the same operations as the user interface, reads are
// answered from the live state, and writes go to the agent's write executor followed by their
// effects on the player.

#include "agent/dispatch/command.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"
#include "host/host.hpp"

#include <string>

namespace fenwa::app {

class App;

AgentResult<agent::Json> execute_agent_command(App& app, host::Context& ctx,
                                               AgentCommand command);

// Whether no output device listed now bears exactly this name.
bool output_device_missing(App& app, const std::string& name);

} // namespace fenwa::app
