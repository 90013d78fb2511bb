#pragma once

// Turns one tool call (a tool name and its arguments) into a command. Pure: it touches no
// library, player, settings or file. The checks of single arguments happen here; checks that
// combine arguments or need state belong to the executors.

#include "agent/dispatch/command.hpp"
#include "agent/error.hpp"
#include "agent/json.hpp"

#include <string_view>

namespace fenwa::agent::dispatch {

// UnknownMethod for a name that is no tool (before any argument is looked at); otherwise the
// command, or InvalidParams for the first faulty argument in the tool's reading order. Null
// arguments count as an empty object; keys a tool does not read are ignored.
AgentResult<AgentCommand> parse_tool_call(std::string_view name, Json arguments);

// The name of the command's tool: the table entry at the command's index.
std::string_view tool_name(const AgentCommand& command);

} // namespace fenwa::agent::dispatch
