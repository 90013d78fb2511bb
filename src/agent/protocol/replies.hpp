#pragma once

// The two reply builders every JSON-RPC request ends in, and the tool call with its result
// wrapping.

#include "agent/command_handler.hpp"
#include "agent/json.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace fenwa::agent::protocol {

// {"id","jsonrpc","result"} written compactly into the capped buffer. A reply that would pass
// MAX_REPLY_BYTES becomes the error -32603 "Result exceeds the transport limit. Use a smaller
// page." with the same id (the command has run already).
std::string success_response(const Json& id, Json result);

// {"error":{"code","message"},"id","jsonrpc"}, uncapped: its size follows from the request.
std::string error_response(const Json& id, std::int64_t code, std::string_view message);

// The result of "tools/call": "content" with the value in pretty text, "isError", and
// "structuredContent" with the value itself when it is an object.
Json tool_result(Json value, bool is_error);

// The "tools/call" method. A failure of the tool itself, bad arguments included, comes back as a
// result with "isError" true; only a missing name (InvalidParams) and an unknown tool
// (UnknownMethod) are errors of the request.
AgentResult<Json> call_tool(const Json& params, CommandHandler& handler);

} // namespace fenwa::agent::protocol
