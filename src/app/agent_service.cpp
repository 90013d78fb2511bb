/*
 * Adapts the agent server to the App's AgentServer interface. start packs the request sender and
 * wake callback into a PlayerLink, starts the server with the shared destructive flag, and wraps
 * it in a handle whose lifetime is the server's lifetime. token_hint reads the token file again on
 * each call.
 */
#include "app/agent_service.hpp"

#include "agent/server/server.hpp"
#include "agent/token.hpp"

#include <utility>

namespace fenwa::app {

namespace {

class RunningAgentServer final : public AgentServerHandle {
public:
    explicit RunningAgentServer(agent::server::AgentServer server) : server_(std::move(server)) {}
    std::uint16_t port() const override { return server_.port(); }

private:
    // Its destructor shuts the server down and removes "listen.json".
    agent::server::AgentServer server_;
};

class LoopbackAgentServer final : public AgentServer {
public:
    Result<std::unique_ptr<AgentServerHandle>>
    start(agent::server::AgentRequestSender requests, std::function<void()> wake,
          std::shared_ptr<std::atomic<bool>> allow_destructive) override {
        agent::server::PlayerLink link{std::move(requests), std::move(wake)};
        auto server = agent::server::start(std::move(link), std::move(allow_destructive));
        // A start failure is reported as an AppError::Io.
        if (!server)
            return std::unexpected(AppError::Io{std::move(server.error())});
        return std::make_unique<RunningAgentServer>(std::move(*server));
    }

    std::string token_hint() override {
        auto token = agent::auth::read_token();
        // A token that cannot be read yields an empty hint, which sync_agent_server ignores,
        // keeping the earlier hint.
        return token ? agent::auth::token_hint(*token) : std::string();
    }
};

} // namespace

std::unique_ptr<AgentServer> loopback_agent_server() {
    return std::make_unique<LoopbackAgentServer>();
}

} // namespace fenwa::app
