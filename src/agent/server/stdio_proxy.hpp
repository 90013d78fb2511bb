#pragma once

// The standard-input/output mode ("fenwa-music --mcp"): an AI client that launched the program
// talks to it over its standard input and output. When a player of this user is running with
// the agent interface on, each message is relayed to it over loopback HTTP; otherwise the mode
// answers itself from the library and the settings files. The choice is made once, at start.

#include "agent/command_handler.hpp"
#include "agent/dispatch/offline.hpp"
#include "agent/json.hpp"
#include "error/error.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace fenwa::agent::server {

// The running player the relay talks to, pinned for the whole run.
struct RelayTarget {
    std::uint16_t port = 0;
    std::string token;
};

// The running player when "listen.json" names a live endpoint of this user and the token is
// valid; nothing means the offline mode. The file and the agent folder must belong to the user
// and the pid must be a live process of the same user, so that the token is never sent to an
// endpoint someone else published.
std::optional<RelayTarget> find_running_player();
// The same for `user`, the owner every file and the process must have.
std::optional<RelayTarget> find_running_player(uid_t user);

// The port of a "listen.json" text that passes every check of its fields; nothing otherwise.
struct ListenRecord {
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
};
std::optional<ListenRecord> parse_listen_record(std::string_view text);

// Whether `pid` is a live process whose owner is `uid`.
bool is_live_process_of(std::uint32_t pid, uid_t uid);

// One message relayed: the reply body to write, or nothing for a notification. Errors are for
// the log only.
IoResult<std::optional<std::string>> relay_message(const RelayTarget& target,
                                                   std::string_view message);

// {"error":{"code":-32603,"message":"Player connection failed. …"},"id":…,"jsonrpc":"2.0"}
Json proxy_failure_response(const Json& id);

// What to write for a message the relay could not deliver: a failure reply per request id,
// nothing for notifications or bytes that are not JSON.
std::optional<std::string> relay_failure_replies(std::string_view message);

// The offline mode's command handler: every command goes to the offline executor with the
// mode's one state.
AgentResult<Json> offline_command(dispatch::OfflineState& state, AgentCommand command);

class OfflineCommand final : public CommandHandler {
public:
    explicit OfflineCommand(dispatch::OfflineState& state) : state_(state) {}
    AgentResult<Json> handle(AgentCommand command) override {
        return offline_command(state_, std::move(command));
    }

private:
    dispatch::OfflineState& state_;
};

// Runs the mode over the given descriptors until the input ends (success) or a framing error or
// a failed output write (the error).
IoResult<void> run_stdio_proxy(int input, int output);
IoResult<void> run_stdio_proxy();

} // namespace fenwa::agent::server
