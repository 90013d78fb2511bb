/*
 * Maps each AgentError kind to its JSON-RPC error code, and picks the message text a client sees
 * for an error.
 */
#include "agent/error.hpp"

namespace fenwa {

std::int32_t AgentError::code(Kind kind) {
    switch (kind) {
    case UnknownMethod:
        return -32601;
    case InvalidParams:
        return -32602;
    case NotFound:
        return -32004;
    case PlayerRequired:
        return -32001;
    case DestructiveDisabled:
        return -32003;
    case PathRefused:
        return -32005;
    case Internal:
        // Internal breaks out to the shared -32603 return, which also covers any value outside the
        // listed kinds.
        break;
    }
    return -32603;
}

namespace agent::dispatch {

std::string error_message(const AgentError& error) {
    switch (error.kind) {
    case AgentError::UnknownMethod:
        return std::string(UNKNOWN_METHOD_TEXT);
    case AgentError::PlayerRequired:
        return std::string(PLAYER_REQUIRED_TEXT);
    case AgentError::DestructiveDisabled:
        return std::string(DESTRUCTIVE_DISABLED_TEXT);
    // Kinds with a fixed text ignore error.text. Every other kind returns its carried text, even
    // when that text is empty.
    default:
        return error.text;
    }
}

} // namespace agent::dispatch
} // namespace fenwa
