#pragma once

// The one entry of every agent message, over HTTP and over standard input and output alike: it
// parses the bytes, accepts one JSON-RPC 2.0 request or a batch of at most 16, checks each,
// dispatches it by method and gives back the reply text, or nothing when no reply is due. It
// keeps no state between messages and works on the caller's thread; only the command handler
// differs between the live server and the offline mode.

#include "agent/command_handler.hpp"
#include "agent/json.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::agent::protocol {

inline constexpr std::size_t MAX_BATCH = 16;
// 7 MiB less 16 KiB: a batch reply stays below the cap of a single reply.
inline constexpr std::size_t BATCH_REPLY_LIMIT = 7'323'648;

// `bytes` is the whole message as received, not necessarily UTF-8. Nothing means no reply is
// due (only notifications): HTTP answers 202, standard output writes no line.
std::optional<std::string> handle_message(std::string_view bytes, CommandHandler& handler);

// One parsed request, alone or as a batch element.
std::optional<std::string> handle_request(const Json& request, CommandHandler& handler);

} // namespace fenwa::agent::protocol
