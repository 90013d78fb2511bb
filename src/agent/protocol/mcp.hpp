#pragma once

// The Model Context Protocol methods besides the tools: the "initialize" answer, five read-only
// resources and five prompts. All fixed text, except the prompt arguments put into their
// messages and the resource contents, which come from running an ordinary tool command.

#include "agent/command_handler.hpp"
#include "agent/json.hpp"

#include <array>
#include <string_view>
#include <vector>

namespace fenwa::agent::protocol {

inline constexpr std::array<std::string_view, 3> PROTOCOL_VERSIONS = {"2024-11-05", "2025-03-26",
                                                                      "2025-06-18"};
// The answer to a version the server does not know.
inline constexpr std::string_view LATEST_PROTOCOL_VERSION = "2025-06-18";
// The answer when the client names no version.
inline constexpr std::string_view DEFAULT_PROTOCOL_VERSION = "2025-03-26";

// The "initialize" result. Never fails; nothing is kept.
Json initialize_result(const Json& params);

Json resource_descriptor(std::string_view uri, std::string_view name, std::string_view description);
std::vector<Json> list_resources();
// Runs the resource's command through the handler; its error is returned unchanged.
AgentResult<Json> read_resource(const Json& params, CommandHandler& handler);

std::vector<Json> list_prompts();
AgentResult<Json> get_prompt(const Json& params);

} // namespace fenwa::agent::protocol
