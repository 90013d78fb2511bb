#pragma once

// The command handler of the running server. It works on an agent connection thread: it refuses
// everything once the server is stopping and destructive tools while the user has them switched
// off, answers the library reads itself over a library connection of its own, and hands every
// other command to the player.

#include "agent/command_handler.hpp"
#include "agent/server/player_link.hpp"

#include <atomic>
#include <optional>

namespace fenwa::agent::server {

// The 16 tools the handler answers without the player, beside the UI thread.
bool is_live_read(const AgentCommand& command);

// What the handler reads, all shared with the server.
struct LiveHandlerRefs {
    const std::atomic<bool>& stop;
    const std::atomic<bool>& allow_destructive;
    const std::optional<PlayerLink>& player;
};

AgentResult<Json> handle_command(const LiveHandlerRefs& refs, AgentCommand command);

class LiveCommandHandler final : public CommandHandler {
public:
    explicit LiveCommandHandler(LiveHandlerRefs refs) : refs_(refs) {}
    AgentResult<Json> handle(AgentCommand command) override {
        return handle_command(refs_, std::move(command));
    }

private:
    LiveHandlerRefs refs_;
};

} // namespace fenwa::agent::server
