/*
 * Tests the stdio relay, which forwards one JSON-RPC message to a running player over HTTP on
 * loopback. It also covers the failure replies written when the player can't be reached,
 * listen-record parsing, and find_running_player's checks on record, process owner, token and a
 * live endpoint. OneShotPlayer stands in for the player. It listens on a free loopback port,
 * captures one request on a background thread and answers with fixed bytes. Each case therefore
 * checks both the exact request sent and how the relay judges the reply.
 */
#include "agent/server/stdio_proxy.hpp"

#include "agent/server/server.hpp"
#include "agent/token.hpp"
#include "paths/paths.hpp"
#include "support/support.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

namespace fenwa::agent::server {
namespace {

using namespace std::chrono_literals;

// A player stand-in on loopback that takes one request, keeps it, and writes `answer`.
class OneShotPlayer {
public:
    explicit OneShotPlayer(std::string answer) {
        listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The port stays zero so bind picks a free one, which getsockname then reads back into
        // address.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(listener_, 1);
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // The thread writes request_ while the relay call runs; the destructor joins it.
        thread_ = std::thread([this, answer = std::move(answer)] {
            int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                return;
            char buffer[4096];
            // The whole request: head, then as many body bytes as it announces.
            for (;;) {
                // Reads until the header terminator arrives, then until the body announced by
                // Content-Length is complete. at + 16 skips the 16 characters of "Content-Length:
                // ". The search is case sensitive and matches the capitalization the relay sends.
                auto end = request_.find("\r\n\r\n");
                if (end != std::string::npos) {
                    auto at = request_.find("Content-Length: ");
                    std::size_t length = std::stoul(request_.substr(at + 16));
                    if (request_.size() >= end + 4 + length)
                        break;
                }
                // Zero means the relay closed its side; the loop then stops with whatever arrived.
                ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
                if (got <= 0)
                    break;
                request_.append(buffer, static_cast<std::size_t>(got));
            }
            std::string_view rest = answer;
            while (!rest.empty()) {
                // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising
                // SIGPIPE in the test process.
                ssize_t sent = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
                if (sent <= 0)
                    break;
                rest.remove_prefix(static_cast<std::size_t>(sent));
            }
            ::close(fd);
        });
    }
    // Shutting the listener down wakes an accept that never got a connection, so the join does not
    // wait forever.
    ~OneShotPlayer() {
        ::shutdown(listener_, SHUT_RDWR);
        thread_.join();
        ::close(listener_);
    }
    std::uint16_t port() const { return port_; }
    // Valid once the relay call returned.
    const std::string& request() const { return request_; }

private:
    int listener_ = -1;
    std::uint16_t port_ = 0;
    std::thread thread_;
    std::string request_;
};

// Flattens the outcome into one string: the error message, the body, or "(nothing)" when no body
// was passed on.
std::string reply_text(const IoResult<std::optional<std::string>>& reply) {
    if (!reply)
        return "error: " + reply.error().message;
    return *reply ? **reply : "(nothing)";
}

TEST(Relay, SendsOneFixedRequestAndJudgesTheReply) {
    // The token is 64 copies of one hexadecimal digit. big is exactly 8 MiB, 8,388,608 bytes.
    const std::string token(64, 'c');
    const std::string big(8'388'608, ' ');
    // The header name matches in any case, a leading plus in the length is accepted and lines
    // without a colon are skipped. 202 and 204 give no reply, other statuses are reported by
    // number, and the body must be JSON other than a bare string. The limit is exact: "[" plus
    // 8,388,606 spaces plus "]" is 8,388,608 bytes and passes, while an announced 8,388,609 is
    // refused.
    struct Case {
        const char* name;
        std::string answer;
        std::string expected;
    } cases[] = {
        {"reply passed on byte for byte",
         "HTTP/1.1 200 OK\r\ncontent-length: 12\r\n\r\n{ \"id\" : 1 }", "{ \"id\" : 1 }"},
        {"a plus sign before the length",
         "HTTP/1.1 200 OK\r\nContent-Length: +2\r\nX: y\r\nno colon here\r\n\r\n[]", "[]"},
        {"notification accepted", "HTTP/1.1 202 Accepted\r\nContent-Length: 0\r\n\r\n",
         "(nothing)"},
        {"no content", "HTTP/1.1 204 No Content\r\n\r\n", "(nothing)"},
        {"token refused",
         "HTTP/1.1 401 Unauthorized\r\nContent-Length: 12\r\n\r\nUnauthorized",
         "error: Player returned HTTP 401"},
        {"busy", "HTTP/1.1 503 Service Unavailable\r\nContent-Length: 4\r\n\r\nbusy",
         "error: Player returned HTTP 503"},
        {"empty body", "HTTP/1.1 200 OK\r\n\r\n", "error: player reply is not JSON"},
        {"a JSON string", "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n\"ok\"",
         "error: Invalid player response"},
        {"body past 8 MiB", "HTTP/1.1 200 OK\r\nContent-Length: 8388609\r\n\r\n",
         "error: body too large"},
        {"8 MiB of body is read",
         "HTTP/1.1 200 OK\r\nContent-Length: 8388608\r\n\r\n[" + big.substr(2) + "]",
         "[" + big.substr(2) + "]"},
        {"closed after the status line", "HTTP/1.1 200 OK\r\n", "error: incomplete headers"},
        {"body cut short", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n[]",
         "error: player reply ended early"},
    };
    for (const auto& c : cases) {
        OneShotPlayer player(c.answer);
        const std::string message = "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}";
        auto reply = relay_message({player.port(), token}, message);
        EXPECT_EQ(reply_text(reply), c.expected) << c.name;
        // Whatever the answer, the relay must have sent this exact request: a POST to /mcp with
        // the port in Host, the bearer token, the body length and Connection: close.
        EXPECT_EQ(player.request(), "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" +
                                        std::to_string(player.port()) + "\r\nAuthorization: Bearer " +
                                        token +
                                        "\r\nContent-Type: application/json\r\nContent-Length: " +
                                        std::to_string(message.size()) +
                                        "\r\nConnection: close\r\n\r\n" + message)
            << c.name;
    }
}

TEST(Relay, FailureRepliesAnswerEveryRequestIdAndNothingElse) {
    // The expected replies append the request's id to this text, then jsonrpc, so keys appear in
    // byte order.
    const std::string failure =
        R"({"error":{"code":-32603,"message":"Player connection failed. Restart the player and reconnect."},"id":)";
    // Each object carrying an id gets a reply, even when the id is null. Notifications, text that
    // is not JSON and non-object values get none. In a batch only members with an id are answered,
    // and a batch with no id at all gives nullopt, not an empty array.
    struct Case {
        const char* message;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", failure + R"(7,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","id":null,"method":"ping"})", failure + R"(null,"jsonrpc":"2.0"})"},
        {R"({"jsonrpc":"2.0","method":"notifications/initialized"})", std::nullopt},
        {"not json", std::nullopt},
        {R"("a string")", std::nullopt},
        {R"([{"id":"a"},{"method":"n"},{"id":{"x":1}}])",
         "[" + failure + R"("a","jsonrpc":"2.0"},)" + failure + R"({"x":1},"jsonrpc":"2.0"}])"},
        {R"([{"method":"n"},3])", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(relay_failure_replies(c.message), c.expected) << c.message;
}

TEST(Relay, ListenRecordMustNameTheLoopbackEndpoint) {
    const std::string good = R"({"protocol":"mcp-http","host":"127.0.0.1","port":4000,"pid":12,"mcp_path":"/mcp","acp_path":"/acp"})";
    // Replaces the first occurrence of from, so each bad record differs from good in one place.
    auto with = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    // Trailing white space after the object is accepted; trailing "x" below is not.
    auto record = parse_listen_record(good + "\n  ");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->port, 4000);
    EXPECT_EQ(record->pid, 12u);
    // Refused are pid 0, another protocol, ports 0, 70000 and -1, a host name instead of the
    // loopback address, another MCP path, a missing acp_path and a JSON array.
    for (const std::string& bad :
         {with("\"pid\":12", "\"pid\":0"), with("mcp-http", "mcp-sse"), with("4000", "0"),
          with("4000", "70000"), with("4000", "-1"), with("127.0.0.1", "localhost"),
          with("\"/mcp\"", "\"/other\""), with(",\"acp_path\":\"/acp\"", ""), good + "x",
          std::string("[]")})
        EXPECT_FALSE(parse_listen_record(bad)) << bad;
}

// A process id that no process has any more.
std::uint32_t ended_pid() {
    // The child leaves at once through _exit, skipping atexit handlers and gtest teardown. waitpid
    // then reaps it, so the id no longer names a running process.
    pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return static_cast<std::uint32_t>(child);
}

TEST(Relay, OnlyALiveEndpointOfThisUserWithAValidTokenIsUsed) {
    test::DataDir data;
    // Before start there is no listen record, so nothing is found.
    EXPECT_FALSE(find_running_player()); // no listen.json

    // start writes the listen record and the token that the lookups below read.
    auto running = start({}, nullptr);
    ASSERT_TRUE(running);
    auto token = auth::read_token();
    ASSERT_TRUE(token);
    auto target = find_running_player();
    ASSERT_TRUE(target);
    EXPECT_EQ(target->port, running->port());
    EXPECT_EQ(target->token, *token);

    // Files and a process of someone else are never trusted with the token.
    EXPECT_FALSE(find_running_player(::geteuid() + 1));
    // Liveness needs both a running process and a matching owner.
    EXPECT_TRUE(is_live_process_of(static_cast<std::uint32_t>(::getpid()), ::geteuid()));
    EXPECT_FALSE(is_live_process_of(static_cast<std::uint32_t>(::getpid()), ::geteuid() + 1));

    const std::string listen = test::read_file(paths::agent_listen_file());
    // Replaces the number after the 7 characters of "pid": up to the next comma, leaving the rest
    // of the stored record as written.
    auto rewrite_pid = [&](std::uint32_t pid) {
        std::string text = listen;
        auto at = text.find("\"pid\": ") + 7;
        text.replace(at, text.find(',', at) - at, std::to_string(pid));
        test::write_file(paths::agent_listen_file(), text);
    };
    // An ended process is refused, while this process's own id is accepted.
    rewrite_pid(ended_pid());
    EXPECT_FALSE(find_running_player());
    rewrite_pid(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(find_running_player());

    // A token that is not 64 hexadecimal digits; upper case is one.
    test::write_file(paths::agent_token_file(), token->substr(1));
    // With one character dropped only 63 digits remain.
    EXPECT_FALSE(find_running_player());
    std::string upper = *token;
    for (char& ch : upper)
        ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    test::write_file(paths::agent_token_file(), upper);
    EXPECT_TRUE(find_running_player());

    // The endpoint no longer answers.
    shutdown(*running);
    // The record is restored after shutdown and the upper-case token still passes, so this refusal
    // comes from the endpoint no longer answering.
    test::write_file(paths::agent_listen_file(), listen);
    EXPECT_FALSE(find_running_player());
}

} // namespace
} // namespace fenwa::agent::server
