#include "agent/server/server.hpp"

#include "agent/path_safety.hpp"
#include "agent/private_files.hpp"
#include "agent/protocol/http.hpp"
#include "agent/protocol/jsonrpc.hpp"
#include "agent/server/live_handler.hpp"
#include "agent/server/request.hpp"
#include "agent/token.hpp"
#include "fsutil/fsutil.hpp"
#include "paths/paths.hpp"
#include "util/log.hpp"
#include "util/thread.hpp"
#include "util/unicode.hpp"

#include <openssl/crypto.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

namespace fenwa::agent::server {

namespace {

constexpr std::string_view TARGET = "fenwa_music::agent::server";
// Send and receive timeout on every accepted socket; it bounds each response write, including the
// 503 answered from the accept thread.
constexpr int SOCKET_TIMEOUT_MS = 10'000;
constexpr int WAKE_TIMEOUT_MS = 200;
// Pause after a failed accept other than EINTR, so a persistent failure does not spin the accept
// thread.
constexpr auto ACCEPT_PAUSE = std::chrono::milliseconds(20);


} // namespace

// State shared by the accept thread and every connection thread; stop and active are atomics, and
// the three rate-window fields are touched only under rate_mutex.
struct ServerContext {
    std::atomic<bool> stop{false};
    std::atomic<std::size_t> active{0};
    std::mutex rate_mutex;
    util::Instant window_start;
    std::uint32_t window_count = 0;
    std::string token;
    std::shared_ptr<std::atomic<bool>> allow_destructive;
    std::optional<PlayerLink> player;
    MessageResponder respond;
    const util::Clock* clock = nullptr;
    std::chrono::milliseconds request_deadline{};
    std::uint32_t rate_limit = RATE_LIMIT;
};

namespace {

void set_timeouts(int fd, int millis) {
    timeval timeout{};
    timeout.tv_sec = millis / 1000;
    timeout.tv_usec = (millis % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// A client that went away gets nothing more; there is no one left to tell.
void respond(int fd, int status, std::string_view reason, std::string_view body,
             std::span<const protocol::HttpHeader> extra = {}, std::string_view type = "text/plain") {
    protocol::SocketWriter connection(fd);
    (void)protocol::write_http_response(connection, static_cast<std::uint16_t>(status), reason, type, body,
                              extra);
}

std::string_view header(const HttpRequest& request, std::string_view name) {
    auto it = request.headers.find(name);
    return it == request.headers.end() ? std::string_view() : std::string_view(it->second);
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z')
            x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z')
            y = static_cast<char>(y - 'A' + 'a');
        if (x != y)
            return false;
    }
    return true;
}

bool origin_allowed(std::string_view origin) {
    origin = util::trim(origin);
    if (origin.empty())
        return true;
    std::string_view rest;
    if (origin.starts_with("http://"))
        rest = origin.substr(7);
    else if (origin.starts_with("https://"))
        rest = origin.substr(8);
    else
        return false;
    if (rest.find_first_of("/?#@") != std::string_view::npos)
        return false;
    return security::is_loopback_host(rest);
}

// Requires exactly two words, a scheme equal to "Bearer" in any letter case and a token that
// tokens_equal accepts; both tokens are trimmed first.
bool authorized(const HttpRequest& request, std::string_view token) {
    auto it = request.headers.find("authorization");
    if (it == request.headers.end())
        return false;
    auto words = split_at_white_space(util::trim(it->second));
    if (words.size() != 2 || !equals_ascii_nocase(words[0], "bearer"))
        return false;
    return tokens_equal(util::trim(words[1]), util::trim(token));
}

// A fixed window counted across all connections. With 60 per 10 s, the 61st request since the
// window opened is refused, and the first request 10 s or more after the opening starts a new
// window at zero. Refused requests are not counted.
bool within_rate(ServerContext& context) {
    std::lock_guard lock(context.rate_mutex);
    auto now = context.clock->now();
    if (now - context.window_start >= RATE_WINDOW) {
        context.window_start = now;
        context.window_count = 0;
    }
    if (context.window_count >= context.rate_limit)
        return false;
    ++context.window_count;
    return true;
}

bool supported_version(std::string_view version) {
    return version == "2024-11-05" || version == "2025-03-26" || version == "2025-06-18";
}

// A bad Host or Origin is refused before the token is looked at, and within_rate runs only after
// the token check, so only authorized requests use up the rate window.
void answer(int fd, ServerContext& context, const HttpRequest& request) {
    if (!security::is_loopback_host(header(request, "host")) ||
        !origin_allowed(header(request, "origin")))
        return respond(fd, 403, "Forbidden", "Forbidden");
    if (!authorized(request, context.token)) {
        const std::array<protocol::HttpHeader, 1> challenge{{{"WWW-Authenticate", "Bearer"}}};
        return respond(fd, 401, "Unauthorized", "Unauthorized", challenge);
    }
    if (!within_rate(context))
        return respond(fd, 429, "Too Many Requests", "slow down");
    if (auto it = request.headers.find("mcp-protocol-version");
        it != request.headers.end() && !supported_version(it->second))
        return respond(fd, 400, "Bad Request", "unsupported protocol version");

    if (equals_ascii_nocase(request.method, "OPTIONS"))
        return respond(fd, 204, "No Content", "");
    // The query string is cut off before matching, so "/mcp?x=1" takes the same route as "/mcp".
    std::string_view path = std::string_view(request.target).substr(0, request.target.find('?'));
    if (path != "/mcp" && path != "/acp")
        return respond(fd, 404, "Not Found", "not found");
    if (equals_ascii_nocase(request.method, "GET")) {
        const std::array<protocol::HttpHeader, 1> allow{{{"Allow", "POST"}}};
        return respond(fd, 405, "Method Not Allowed", "SSE is not supported", allow);
    }
    if (!equals_ascii_nocase(request.method, "POST"))
        return respond(fd, 404, "Not Found", "not found");
    std::optional<std::string> reply;
    // A configured responder replaces the JSON-RPC layer; otherwise each request gets a fresh
    // LiveCommandHandler over the shared stop flag, allow_destructive flag and player link.
    if (context.respond) {
        reply = context.respond(request.body);
    } else {
        LiveCommandHandler handler({context.stop, *context.allow_destructive, context.player});
        reply = protocol::handle_message(request.body, handler);
    }
    // No reply, as for a message of only notifications, is answered 202 with an empty body.
    if (reply)
        return respond(fd, 200, "OK", *reply, {}, "application/json");
    respond(fd, 202, "Accepted", "");
}

// Reading goes through a close-on-exec duplicate of the socket, closed once the request is read;
// the response is written on the original descriptor.
void serve(int fd, ServerContext& context) {
    if (context.stop.load())
        return;
    set_timeouts(fd, SOCKET_TIMEOUT_MS);
    int reading = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (reading < 0)
        return;
    auto deadline = std::chrono::steady_clock::now() + context.request_deadline;
    DeadlineSource source(reading, deadline);
    protocol::BufferedReader reader(source, MAX_HEAD_BYTES);
    auto request = read_request(reader);
    ::close(reading);
    // Every parse failure gets the same 400 body; the reason goes only to the debug log.
    if (!request) {
        FENWA_DEBUG(TARGET, "agent http parse", log::text("error", request.error().message));
        return respond(fd, 400, "Bad Request", "bad request");
    }
    answer(fd, context, *request);
}

bool is_loopback_peer(const sockaddr_in& peer) {
    return (ntohl(peer.sin_addr.s_addr) >> 24) == 127;
}

// Connects to the listener once so that a blocked accept returns and sees the stop flag.
void wake_listener(std::uint16_t port) {
    // Non-blocking, so connect returns at once; an in-progress connect gets at most 200 ms to
    // complete, and the socket is closed in every case.
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 &&
        errno == EINPROGRESS) {
        fd_set writable;
        FD_ZERO(&writable);
        FD_SET(fd, &writable);
        timeval timeout{0, WAKE_TIMEOUT_MS * 1000};
        ::select(fd + 1, nullptr, &writable, nullptr, &timeout);
    }
    ::close(fd);
}

} // namespace

std::string listen_json(const ListenInfo& info) {
    return "{\n  \"protocol\": \"mcp-http\",\n  \"host\": \"127.0.0.1\",\n  \"port\": " +
           std::to_string(info.port) + ",\n  \"pid\": " + std::to_string(info.pid) +
           ",\n  \"mcp_path\": \"/mcp\",\n  \"acp_path\": \"/acp\"\n}";
}

// Both sides must be exactly 64 bytes, so a length mismatch returns early; equal lengths are
// compared with CRYPTO_memcmp over all 64 bytes.
bool tokens_equal(std::string_view presented, std::string_view expected) {
    constexpr std::size_t TOKEN_BYTES = 64;
    if (presented.size() != TOKEN_BYTES || expected.size() != TOKEN_BYTES)
        return false;
    return CRYPTO_memcmp(presented.data(), expected.data(), TOKEN_BYTES) == 0;
}

// Closes the socket and frees its slot in active once serve returns; the captured shared_ptr keeps
// the context alive even after shutdown.
void handle_connection(int connection, std::shared_ptr<ServerContext> context) {
    serve(connection, *context);
    ::close(connection);
    context->active.fetch_sub(1);
}

void accept_loop(int listener, std::shared_ptr<ServerContext> context) {
    while (!context->stop.load()) {
        sockaddr_in peer{};
        socklen_t length = sizeof peer;
        int fd = ::accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
        if (fd < 0) {
            int err = errno;
            if (context->stop.load())
                break;
            if (err != EINTR) {
                FENWA_DEBUG(TARGET, "agent accept", log::err(IoError::from_errno(err)));
                std::this_thread::sleep_for(ACCEPT_PAUSE);
            }
            continue;
        }
        // Stop is checked after every return from accept, so the wake-up connection from shutdown
        // is closed without being served.
        if (context->stop.load()) {
            ::close(fd);
            break;
        }
        if (!is_loopback_peer(peer)) {
            char text[INET_ADDRSTRLEN] = {};
            ::inet_ntop(AF_INET, &peer.sin_addr, text, sizeof text);
            FENWA_WARN(TARGET, "rejected non-loopback agent peer", log::text("peer", text));
            ::close(fd);
            continue;
        }
        // Only this thread increments active, so checking and then adding cannot exceed
        // MAX_CONNECTIONS; workers only decrement it.
        if (context->active.load() >= MAX_CONNECTIONS) {
            set_timeouts(fd, SOCKET_TIMEOUT_MS);
            respond(fd, 503, "Service Unavailable", "busy");
            ::close(fd);
            continue;
        }
        // The slot is taken before the thread starts and handed back if spawning throws.
        context->active.fetch_add(1);
        try {
            util::spawn_thread("fenwa-agent-conn", [fd, context] {
                handle_connection(fd, context);
            }).detach();
        } catch (const std::system_error& error) {
            FENWA_WARN(TARGET, "agent worker unavailable", log::text("error", error.what()));
            ::close(fd);
            context->active.fetch_sub(1);
        }
    }
    ::close(listener);
}

// The listen file is written only after the socket is bound and checked, and the accept thread
// starts only after the file is written.
IoResult<AgentServer> start(ServerOptions options) {
    auto token = auth::load_or_create_token();
    if (!token)
        return std::unexpected(std::move(token.error()));
    if (auto dirs = ensure_agent_dir(); !dirs)
        return std::unexpected(std::move(dirs.error()));

    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0)
        return std::unexpected(IoError::from_errno(errno, "agent listener"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) < 0 ||
        ::listen(listener, SOMAXCONN) < 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) < 0) {
        int err = errno;
        ::close(listener);
        return std::unexpected(IoError::from_errno(err, "agent listener"));
    }
    if (!is_loopback_peer(address)) {
        ::close(listener);
        return std::unexpected(
            IoError::custom(IoError::Kind::Other, "agent server refused to bind off-loopback"));
    }
    // A null flag from the caller is replaced by a fresh one set to false, so answer never
    // dereferences a null pointer.
    if (!options.allow_destructive)
        options.allow_destructive = std::make_shared<std::atomic<bool>>(false);

    auto context = std::make_shared<ServerContext>();
    context->clock = options.clock ? options.clock : &util::system_clock();
    context->window_start = context->clock->now();
    context->token = std::move(*token);
    context->allow_destructive = options.allow_destructive;
    context->player = std::move(options.player);
    context->respond = std::move(options.respond);
    context->request_deadline = options.request_deadline;
    context->rate_limit = options.rate_limit;

    AgentServer server;
    server.port_ = ntohs(address.sin_port);
    server.context_ = context;
    server.allow_destructive_ = options.allow_destructive;

    ListenInfo info{server.port_, static_cast<std::uint32_t>(::getpid())};
    if (auto written = fsutil::write_atomic(paths::agent_listen_file(), listen_json(info));
        !written) {
        ::close(listener);
        return std::unexpected(std::move(written.error()));
    }
    try {
        server.accept_thread_ = util::spawn_thread(
            "fenwa-agent", [listener, context] { accept_loop(listener, context); });
    } catch (const std::system_error& error) {
        ::close(listener);
        server.context_.reset();
        return std::unexpected(IoError::from_error_code(error.code(), "agent accept thread"));
    }
    FENWA_INFO(TARGET, "agent MCP/ACP listening on 127.0.0.1",
               log::num("port", server.port_));
    return server;
}

IoResult<AgentServer> start(std::optional<PlayerLink> player,
                            std::shared_ptr<std::atomic<bool>> allow_destructive) {
    ServerOptions options;
    options.player = std::move(player);
    options.allow_destructive = std::move(allow_destructive);
    return start(std::move(options));
}

// Returns at once when context_ is empty, so a second call or a call on a moved-from handle does
// nothing. Stop is set before the wake-up connection, so accept_loop sees it when accept returns.
void shutdown(AgentServer& server) {
    if (!server.context_)
        return;
    server.context_->stop.store(true);
    if (server.accept_thread_) {
        wake_listener(server.port_);
        server.accept_thread_->join();
        server.accept_thread_.reset();
    }
    std::error_code ignored;
    std::filesystem::remove(paths::agent_listen_file(), ignored);
    server.context_.reset();
}

// A moved-from optional thread stays engaged, so it is reset to leave the source with nothing to
// join.
AgentServer::AgentServer(AgentServer&& other) noexcept
    : port_(other.port_), context_(std::move(other.context_)),
      allow_destructive_(std::move(other.allow_destructive_)),
      accept_thread_(std::move(other.accept_thread_)) {
    other.accept_thread_.reset();
}

AgentServer& AgentServer::operator=(AgentServer&& other) noexcept {
    if (this != &other) {
        // The server this handle owned is shut down, and its accept thread joined, before the
        // other's is taken over.
        shutdown(*this);
        port_ = other.port_;
        context_ = std::move(other.context_);
        allow_destructive_ = std::move(other.allow_destructive_);
        accept_thread_ = std::move(other.accept_thread_);
        other.accept_thread_.reset();
    }
    return *this;
}

AgentServer::~AgentServer() {
    shutdown(*this);
}

std::size_t AgentServer::active_connections() const {
    return context_ ? context_->active.load() : 0;
}

} // namespace fenwa::agent::server
