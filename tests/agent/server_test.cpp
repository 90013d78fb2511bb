/*
 * Drives the loopback agent server end to end by opening real TCP connections to the port it
 * reports and comparing the bytes it writes back against exact HTTP responses. The fixture starts
 * the server with a test clock and a data directory. Unless a player link is given, it installs a
 * respond callback that echoes the body. It then reads back the bearer token the server stored, so
 * that request() can build headers that pass the host and token checks. Each exchange connects,
 * sends, half-closes and reads until the server closes its side.
 */
#include "agent/server/server.hpp"

#include "agent/token.hpp"
#include "db/connection.hpp"
#include "paths/paths.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace fenwa::agent::server {
namespace {

using namespace std::chrono_literals;

// A connected loopback client socket, closed on destruction.
class Client {
public:
    // The connect result is recorded rather than asserted, so tests can also check that a port no
    // longer accepts connections.
    explicit Client(std::uint16_t port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ =
            ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    }
    ~Client() { ::close(fd_); }
    bool connected() const { return connected_; }

    void send(std::string_view bytes) {
        while (!bytes.empty()) {
            // ::send may write fewer bytes than asked, hence the loop. MSG_NOSIGNAL keeps a peer
            // that already closed from raising SIGPIPE in the test process. An error or zero
            // return just stops sending, so the caller's receive still shows whatever the server
            // answered.
            ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
            if (sent <= 0)
                return;
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        }
    }

    // Tells the server that nothing more comes.
    void finish() { ::shutdown(fd_, SHUT_WR); }

    // Everything the server writes until it closes, waiting at most `limit` overall.
    std::string receive(std::chrono::milliseconds limit = 5s) {
        std::string out;
        // The deadline is fixed once, so every poll below shares one overall limit instead of each
        // getting the full `limit`.
        auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                until - std::chrono::steady_clock::now());
            // The marker is appended so a comparison with an expected response fails visibly
            // rather than matching a partial read.
            if (left <= 0ms)
                return out + "<time-out>";
            pollfd wait{fd_, POLLIN, 0};
            // A poll timeout loops back to recompute the time left, which then ends in the
            // time-out branch above.
            if (::poll(&wait, 1, static_cast<int>(left.count())) <= 0)
                continue;
            char buffer[4096];
            ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            // Zero from recv means the server closed its side, which is how every response ends,
            // since each carries Connection: close.
            if (got <= 0)
                return out;
            out.append(buffer, static_cast<std::size_t>(got));
        }
    }

private:
    int fd_ = -1;
    bool connected_ = false;
};

// Builds the exact bytes the server is expected to write. For example, response(204, "No Content",
// "") gives Content-Length: 0 and type text/plain. Each `extra` header line must end in CRLF
// itself, because only the blank line is added after it.
std::string response(int status, std::string_view reason, std::string_view body,
                     std::string_view extra = "", std::string_view type = "text/plain") {
    return "HTTP/1.1 " + std::to_string(status) + " " + std::string(reason) +
           "\r\nContent-Type: " + std::string(type) +
           "\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\nCache-Control: no-store\r\n" + std::string(extra) + "\r\n" +
           std::string(body);
}

// Canned refusals shared by several tests; only UNAUTHORIZED carries an extra header, the Bearer
// challenge.
const std::string BAD_REQUEST = response(400, "Bad Request", "bad request");
const std::string FORBIDDEN = response(403, "Forbidden", "Forbidden");
const std::string UNAUTHORIZED =
    response(401, "Unauthorized", "Unauthorized", "WWW-Authenticate: Bearer\r\n");
const std::string TOO_MANY = response(429, "Too Many Requests", "slow down");

class AgentServerTest : public ::testing::Test {
protected:
    test::DataDir data;
    util::TestClock clock;
    std::optional<AgentServer> server;
    std::string token;

    // Without a player link the JSON-RPC layer is replaced by an echo of the body.
    void start_server(ServerOptions options = {}) {
        // The echo is installed only when the caller supplied neither a respond callback nor a
        // player. It returns nothing for the body "only a notification" so tests can reach the 202
        // path. Any other body comes back as {"echo":"<body>"} with no escaping.
        if (!options.respond && !options.player)
            options.respond = [](std::string_view body) -> std::optional<std::string> {
                if (body == "only a notification")
                    return std::nullopt;
                return "{\"echo\":\"" + std::string(body) + "\"}";
            };
        // The server gets the fixture's clock, which lets the rate-window test move time with
        // clock.advance() instead of sleeping.
        options.clock = &clock;
        auto started = start(std::move(options));
        ASSERT_TRUE(started) << started.error().message;
        server.emplace(std::move(*started));
        // start is expected to have stored a token; reading it back lets every request() carry a
        // header that passes the token check.
        auto stored = auth::read_token();
        ASSERT_TRUE(stored);
        token = *stored;
    }

    // Each call uses a fresh connection. Half-closing after sending lets the server see the end of
    // input, which matters for requests with no body or a truncated head.
    std::string exchange(std::string_view request) {
        Client client(server->port());
        EXPECT_TRUE(client.connected());
        client.send(request);
        client.finish();
        return client.receive();
    }

    // A request with the usual good headers, followed by `extra` header lines and the body.
    std::string request(std::string_view method, std::string_view target,
                        std::string_view extra = "", std::string_view body = "") {
        std::string text = std::string(method) + " " + std::string(target) +
                           " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                           "\r\nAuthorization: Bearer " + token + "\r\n" + std::string(extra);
        if (!body.empty())
            text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
        return text + "\r\n" + std::string(body);
    }
};

TEST_F(AgentServerTest, AnswersEachKindOfRequestWithItsExactResponse) {
    start_server();
    std::string padding_line = "X-Pad: ";
    struct Case {
        std::string name;
        std::string request;
        std::string expected;
    };
    auto head_of = [&](std::size_t total) {
        // The request line and headers of `request("POST", "/mcp")` plus one header line that
        // brings the head, blank line included, to exactly `total` bytes.
        std::string base = request("POST", "/mcp");
        // Tracing the sizes: the result is base - 2 (blank line dropped), plus 7 for "X-Pad: ",
        // plus the filler, plus 4 for two CRLFs, which equals `total` when the filler is total -
        // (base + 9). `total` must be at least `fixed`, or the unsigned subtraction wraps.
        std::size_t fixed = base.size() + padding_line.size() + 2;
        return base.substr(0, base.size() - 2) + padding_line + std::string(total - fixed, 'a') +
               "\r\n\r\n";
    };
    // Used for hand-written requests that need a valid token but a bad or missing Host.
    const std::string auth = "Authorization: Bearer " + token + "\r\n";
    // Each case pins a whole response byte for byte. The method name is matched without case while
    // the path is matched with case, and a query string is ignored. An Origin is accepted only as
    // a bare scheme, host and optional port on loopback. A head of exactly 8,192 bytes passes
    // while 8,193 fails. A second, lower-case host line counts as a duplicate of request()'s Host,
    // so header names are compared without case.
    const std::vector<Case> cases = {
        {"post with a reply", request("POST", "/mcp", "", "{\"id\":1}"),
         response(200, "OK", "{\"echo\":\"{\"id\":1}\"}", "", "application/json")},
        {"lower-case post to /acp", request("post", "/acp?x=1", "", "hi"),
         response(200, "OK", "{\"echo\":\"hi\"}", "", "application/json")},
        {"notification only", request("POST", "/mcp", "", "only a notification"),
         response(202, "Accepted", "")},
        {"options on any path", request("OPTIONS", "/anything"), response(204, "No Content", "")},
        {"get", request("GET", "/mcp?session=1"),
         response(405, "Method Not Allowed", "SSE is not supported", "Allow: POST\r\n")},
        {"path in capitals", request("POST", "/MCP"), response(404, "Not Found", "not found")},
        {"delete", request("DELETE", "/mcp"), response(404, "Not Found", "not found")},
        {"foreign host", "POST /mcp HTTP/1.1\r\nHost: evil.example\r\n" + auth + "\r\n", FORBIDDEN},
        {"no host", "POST /mcp HTTP/1.1\r\n" + auth + "\r\n", FORBIDDEN},
        {"foreign origin", request("POST", "/mcp", "Origin: http://evil.example\r\n"), FORBIDDEN},
        {"origin with a path", request("POST", "/mcp", "Origin: http://localhost:3000/\r\n"),
         FORBIDDEN},
        {"origin with user info", request("POST", "/mcp", "Origin: http://a@localhost\r\n"),
         FORBIDDEN},
        {"loopback origin", request("OPTIONS", "/", "Origin: http://localhost:3000\r\n"),
         response(204, "No Content", "")},
        {"no token", "OPTIONS / HTTP/1.1\r\nHost: localhost\r\n\r\n", UNAUTHORIZED},
        {"wrong token",
         "OPTIONS / HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + std::string(64, '0') +
             "\r\n\r\n",
         UNAUTHORIZED},
        {"short token",
         "OPTIONS / HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token.substr(1) +
             "\r\n\r\n",
         UNAUTHORIZED},
        {"third word",
         "OPTIONS / HTTP/1.1\r\nHost: localhost\r\nAuthorization: Bearer " + token + " x\r\n\r\n",
         UNAUTHORIZED},
        {"scheme in capitals, spaces before the token",
         "OPTIONS / HTTP/1.1\r\nHost: LOCALHOST:1\r\nAuthorization: BEARER    " + token +
             "  \r\n\r\n",
         response(204, "No Content", "")},
        {"unsupported protocol version",
         request("POST", "/mcp", "MCP-Protocol-Version: 2023-01-01\r\n"),
         response(400, "Bad Request", "unsupported protocol version")},
        {"supported protocol version with spaces",
         request("OPTIONS", "/", "MCP-Protocol-Version: 2025-06-18   \r\n"),
         response(204, "No Content", "")},
        {"head of 8,192 bytes", head_of(8192),
         response(200, "OK", "{\"echo\":\"\"}", "", "application/json")},
        {"head of 8,193 bytes", head_of(8193), BAD_REQUEST},
        {"NUL in a header value", request("POST", "/mcp", std::string("X-A: a\0b\r\n", 10)),
         BAD_REQUEST},
        {"transfer encoding", request("POST", "/mcp", "Transfer-Encoding: chunked\r\n"),
         BAD_REQUEST},
        {"body too large", request("POST", "/mcp", "Content-Length: 1048577\r\n"), BAD_REQUEST},
        {"header without a colon", request("POST", "/mcp", "NoColon\r\n"), BAD_REQUEST},
        {"header name with an underscore", request("POST", "/mcp", "X_A: 1\r\n"), BAD_REQUEST},
        {"duplicate header", request("POST", "/mcp", "host: localhost\r\n"), BAD_REQUEST},
        {"HTTP/1.0", "OPTIONS / HTTP/1.0\r\n\r\n", BAD_REQUEST},
        {"target without a slash", "OPTIONS mcp HTTP/1.1\r\n\r\n", BAD_REQUEST},
        {"empty request", "", BAD_REQUEST},
    };
    // Guards the head_of arithmetic so the 8,192-byte case really sits on the boundary.
    ASSERT_EQ(head_of(8192).size(), 8192u);
    for (const auto& c : cases)
        EXPECT_EQ(exchange(c.request), c.expected) << c.name;
}

// All 60 accepted requests happen at one test-clock instant, so the expected refusals show a
// 10-second window: still refused after 9 s, accepted again at exactly 10 s.
TEST_F(AgentServerTest, SixtyFirstRequestInTheWindowIsRefusedUntilTheWindowMoves) {
    start_server();
    const std::string ok = response(204, "No Content", "");
    for (int i = 0; i < 60; ++i) {
        // Refusals before the rate check do not count.
        ASSERT_EQ(exchange("OPTIONS / HTTP/1.1\r\nHost: localhost\r\n\r\n"), UNAUTHORIZED);
        ASSERT_EQ(exchange(request("OPTIONS", "/")), ok) << i;
    }
    EXPECT_EQ(exchange(request("OPTIONS", "/")), TOO_MANY);
    clock.advance(9s);
    EXPECT_EQ(exchange(request("OPTIONS", "/")), TOO_MANY);
    clock.advance(1s);
    EXPECT_EQ(exchange(request("OPTIONS", "/")), ok);
}

TEST_F(AgentServerTest, NinthConnectionGetsBusyWhileEightAreInFlight) {
    std::mutex mutex;
    std::condition_variable changed;
    bool release = false;
    ServerOptions options;
    // The callback blocks every accepted request, so each connection stays in flight until
    // `release` is set. wait_for bounds the block at 10 s so a failing test cannot hang, and
    // returning nothing makes each held client expect 202.
    options.respond = [&](std::string_view) -> std::optional<std::string> {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, 10s, [&] { return release; });
        return std::nullopt;
    };
    start_server(std::move(options));
    std::vector<std::unique_ptr<Client>> held;
    for (std::size_t i = 0; i < MAX_CONNECTIONS; ++i) {
        held.push_back(std::make_unique<Client>(server->port()));
        held.back()->send(request("POST", "/mcp", "", "x"));
    }
    // Connections are taken up asynchronously, so the count is polled for up to 5 s before it is
    // asserted.
    auto until = std::chrono::steady_clock::now() + 5s;
    while (server->active_connections() < MAX_CONNECTIONS &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(server->active_connections(), MAX_CONNECTIONS);

    // The ninth client sends nothing yet still gets 503, so the refusal must come before any
    // request is read.
    Client ninth(server->port());
    EXPECT_EQ(ninth.receive(), response(503, "Service Unavailable", "busy"));
    {
        // `release` is set under the mutex so no waiter can test the predicate between the change
        // and the notify and miss it.
        std::lock_guard lock(mutex);
        release = true;
    }
    changed.notify_all();
    // The held clients never half-closed; they still get answers because each body was complete by
    // its Content-Length.
    for (auto& client : held)
        EXPECT_EQ(client->receive(), response(202, "Accepted", ""));
}

TEST_F(AgentServerTest, HalfARequestIsCutOffAtTheDeadline) {
    ServerOptions options;
    options.request_deadline = 300ms;
    start_server(std::move(options));
    // The client sends half a head and never half-closes, so only the 300 ms deadline can end the
    // read. The 250 ms lower bound allows for timer slack, and 4 s stays below receive's 5 s
    // limit.
    Client client(server->port());
    auto began = std::chrono::steady_clock::now();
    client.send("POST /mcp HTTP/1.1\r\nHost: local");
    EXPECT_EQ(client.receive(), BAD_REQUEST);
    auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, 250ms);
    EXPECT_LT(took, 4s);
}

TEST_F(AgentServerTest, ListenFileNamesTheServerUntilShutdownAndEachStartGetsItsOwnPort) {
    start_server();
    std::uint16_t first = server->port();
    // The listen file must hold exactly this JSON, naming this process's pid and the port just
    // bound.
    EXPECT_EQ(test::read_file(paths::agent_listen_file()),
              "{\n  \"protocol\": \"mcp-http\",\n  \"host\": \"127.0.0.1\",\n  \"port\": " +
                  std::to_string(first) + ",\n  \"pid\": " + std::to_string(::getpid()) +
                  ",\n  \"mcp_path\": \"/mcp\",\n  \"acp_path\": \"/acp\"\n}");
    // Destroying the server must remove the listen file and stop accepting on its port.
    server.reset();
    EXPECT_FALSE(std::filesystem::exists(paths::agent_listen_file()));
    EXPECT_FALSE(Client(first).connected());

    // start is called directly here, without the fixture's clock or echo callback; only ports and
    // shutdown are checked.
    auto second = start({});
    ASSERT_TRUE(second);
    auto third = start({});
    ASSERT_TRUE(third);
    EXPECT_NE(second->port(), third->port());
    EXPECT_EQ(Client(third->port()).connected(), true);
    shutdown(*third);
    // A second shutdown on the same server must be harmless, and the port must refuse connections
    // afterwards.
    shutdown(*third); // a second shutdown does nothing
    EXPECT_FALSE(Client(third->port()).connected());
}

// Builds a JSON-RPC tools/call request. `arguments` is pasted in raw, so it must already be valid
// JSON.
std::string tool_call(int id, std::string_view tool, std::string_view arguments = "{}") {
    return "{\"jsonrpc\":\"2.0\",\"id\":" + std::to_string(id) +
           ",\"method\":\"tools/call\",\"params\":{\"name\":\"" + std::string(tool) +
           "\",\"arguments\":" + std::string(arguments) + "}}";
}

TEST_F(AgentServerTest, AStalledPlayerTimesOutWhileLibraryReadsStillAnswer) {
    // The library database is opened first so library_search has something to read.
    ASSERT_TRUE(db::open(paths::library_db_file()));
    // Nothing ever reads from `stalled_player`, so player_status waits until the server gives up
    // on it.
    auto [requests, stalled_player] = make_request_channel();
    ServerOptions options;
    options.player = PlayerLink{std::move(requests), [] {}};
    start_server(std::move(options));

    std::string status_reply;
    auto began = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration status_took{};
    std::thread status([&] {
        Client client(server->port());
        client.send(request("POST", "/mcp", "", tool_call(1, "player_status")));
        // A 20 s limit leaves room beyond the 8 to 12 s in which the server is expected to answer
        // with the time-out message.
        status_reply = client.receive(20s);
        status_took = std::chrono::steady_clock::now() - began;
    });
    // The search is sent only once the status request has reached the player channel, so it truly
    // overlaps the stall.
    while (stalled_player.size() == 0 && std::chrono::steady_clock::now() - began < 5s)
        std::this_thread::sleep_for(5ms);
    ASSERT_EQ(stalled_player.size(), 1u);

    std::string search = exchange(request("POST", "/mcp", "", tool_call(2, "library_search",
                                                                        "{\"query\":\"x\"}")));
    // The search must finish within 2 s of the start, proving a waiting player call does not block
    // library reads.
    EXPECT_LT(std::chrono::steady_clock::now() - began, 2s);
    EXPECT_TRUE(search.starts_with("HTTP/1.1 200 OK\r\n")) << search;
    EXPECT_NE(search.find("\"id\":2"), std::string::npos) << search;
    EXPECT_EQ(search.find("isError\":true"), std::string::npos) << search;

    status.join();
    EXPECT_GE(status_took, 8s);
    EXPECT_LT(status_took, 12s);
    // The player time-out is expected inside a 200 reply body, not as an HTTP error status.
    EXPECT_TRUE(status_reply.starts_with("HTTP/1.1 200 OK\r\n")) << status_reply;
    EXPECT_NE(status_reply.find("The player did not answer in time."), std::string::npos)
        << status_reply;
}

// Equal strings of 63 and of 65 characters are still refused, so the length is checked, not only
// equality. A change in the last byte also fails, so the comparison reaches the end.
TEST(AgentToken, ComparisonNeedsBothTokensWhole) {
    const std::string a(64, 'a');
    EXPECT_TRUE(tokens_equal(a, a));
    EXPECT_FALSE(tokens_equal(a.substr(1), a.substr(1)));
    EXPECT_FALSE(tokens_equal(a + "a", a + "a"));
    std::string b = a;
    b[63] = 'b';
    EXPECT_FALSE(tokens_equal(a, b));
}

} // namespace
} // namespace fenwa::agent::server
