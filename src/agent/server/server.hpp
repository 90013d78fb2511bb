#pragma once

// The loopback HTTP server that AI assistants reach the running player through. One accept
// thread ("fenwa-agent") hands each connection to a thread of its own ("fenwa-agent-conn", at
// most 8 at a time), which answers exactly one request and closes. The endpoint is published
// in "listen.json" for the standard-input/output relay and removed again on shutdown.

#include "agent/server/player_link.hpp"
#include "error/error.hpp"
#include "util/clock.hpp"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

namespace fenwa::agent::server {

inline constexpr std::size_t MAX_CONNECTIONS = 8;
inline constexpr std::uint32_t RATE_LIMIT = 60;
inline constexpr std::chrono::seconds RATE_WINDOW{10};
inline constexpr std::chrono::seconds REQUEST_DEADLINE{10};

// Turns the body of a POST into the JSON-RPC reply, or nothing when the message held only
// notifications. Runs on connection threads, several at once.
using MessageResponder = std::function<std::optional<std::string>(std::string_view body)>;

struct ServerOptions {
    // How commands reach the player; without one, commands that need it are refused.
    std::optional<PlayerLink> player;
    // Shared with the application core, which keeps it equal to the user's setting.
    std::shared_ptr<std::atomic<bool>> allow_destructive = std::make_shared<std::atomic<bool>>();
    // A stand-in for the JSON-RPC layer, for tests of the HTTP layer alone. Empty: the message
    // goes to the JSON-RPC layer with the live command handler.
    MessageResponder respond;
    // Test seams: the clock of the rate window, the request deadline and the rate limit.
    const util::Clock* clock = nullptr;
    std::chrono::milliseconds request_deadline = REQUEST_DEADLINE;
    std::uint32_t rate_limit = RATE_LIMIT;
};

// The endpoint as "listen.json" records it.
struct ListenInfo {
    std::uint16_t port = 0;
    std::uint32_t pid = 0;
};

// "listen.json": pretty-printed, members in their fixed order, no final line feed.
std::string listen_json(const ListenInfo& info);

struct ServerContext;

// The handle of a running server; dropping it shuts the server down.
class AgentServer {
public:
    AgentServer(AgentServer&&) noexcept;
    AgentServer& operator=(AgentServer&&) noexcept;
    AgentServer(const AgentServer&) = delete;
    AgentServer& operator=(const AgentServer&) = delete;
    ~AgentServer();

    std::uint16_t port() const { return port_; }
    // Connection threads still running (they end on their own after shutdown).
    std::size_t active_connections() const;

private:
    friend IoResult<AgentServer> start(ServerOptions options);
    friend void shutdown(AgentServer& server);
    AgentServer() = default;

    std::uint16_t port_ = 0;
    std::shared_ptr<ServerContext> context_;
    std::shared_ptr<std::atomic<bool>> allow_destructive_;
    std::optional<std::thread> accept_thread_;
};

// Takes the token, listens on 127.0.0.1 with a port the system picks, writes "listen.json" and
// starts the accept thread.
IoResult<AgentServer> start(ServerOptions options);
IoResult<AgentServer> start(std::optional<PlayerLink> player,
                            std::shared_ptr<std::atomic<bool>> allow_destructive);

// Sets the stop flag, wakes and joins the accept thread and removes "listen.json". Connection
// threads are not waited for. Safe to call twice.
void shutdown(AgentServer& server);

// The accept thread's body.
void accept_loop(int listener, std::shared_ptr<ServerContext> context);

// One connection thread's body: set-up, one request, the checks, the routing, one response.
void handle_connection(int connection, std::shared_ptr<ServerContext> context);

// The two tokens are equal; takes the same time wherever they differ.
bool tokens_equal(std::string_view presented, std::string_view expected);

} // namespace fenwa::agent::server
