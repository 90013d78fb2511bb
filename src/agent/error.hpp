#pragma once

// The failure value of every agent operation. The protocol layer turns it into a JSON-RPC error
// or into a failed tool result; either way the client sees the kind's code and the message.

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace fenwa {

struct AgentError {
    enum class Kind : std::uint8_t {
        UnknownMethod,
        InvalidParams,
        NotFound,
        PlayerRequired,
        DestructiveDisabled,
        PathRefused,
        Internal,
    };
    using enum Kind;

    Kind kind = Kind::Internal;
    // Only the kinds without a fixed text carry one; it stays empty for the others.
    std::string text;

    static AgentError unknown_method() { return {UnknownMethod, {}}; }
    static AgentError invalid_params(std::string text) { return {InvalidParams, std::move(text)}; }
    static AgentError not_found(std::string text) { return {NotFound, std::move(text)}; }
    static AgentError player_required() { return {PlayerRequired, {}}; }
    static AgentError destructive_disabled() { return {DestructiveDisabled, {}}; }
    static AgentError path_refused(std::string text) { return {PathRefused, std::move(text)}; }
    static AgentError internal(std::string text) { return {Internal, std::move(text)}; }

    // The JSON-RPC error code of a kind.
    static std::int32_t code(Kind kind);
    std::int32_t code() const { return code(kind); }

    bool operator==(const AgentError&) const = default;
};

template <class T> using AgentResult = std::expected<T, AgentError>;

namespace agent {

inline constexpr std::string_view UNKNOWN_METHOD_TEXT = "Unknown method.";
inline constexpr std::string_view PLAYER_REQUIRED_TEXT =
    "That needs Fenwa Music to be running. Start the player and turn on \"Allow AI agents on this "
    "computer\" in Other \u2192 A.I.";
inline constexpr std::string_view DESTRUCTIVE_DISABLED_TEXT =
    "Destructive actions are switched off. Enable them in Other \u2192 A.I.";

namespace dispatch {

// The text a client sees: the fixed text of the kinds that carry none, else the carried text
// (which may be empty).
std::string error_message(const AgentError& error);

} // namespace dispatch
} // namespace agent
} // namespace fenwa
