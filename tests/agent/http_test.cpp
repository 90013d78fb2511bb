/*
 * Tests write_http_response against an in-memory writer that accepts partial writes and against a
 * real loopback TCP pair. The checks cover header order, the empty-body case, and the error
 * results when a write takes zero bytes or the peer is gone. It also tests the letter-case-blind
 * find_header and strip_query.
 */
#include "agent/protocol/http.hpp"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

namespace fenwa::agent::protocol {
namespace {

// Takes at most `chunk` bytes per write, and nothing at all once `budget` is spent.
class SlowWriter final : public ByteWriter {
public:
    SlowWriter(std::size_t chunk, std::size_t budget) : chunk_(chunk), budget_(budget) {}
    IoResult<std::size_t> write_some(std::string_view bytes) override {
        // n is the smallest of the request, the chunk and the remaining budget; once budget_
        // reaches zero every call returns 0, the zero-progress case the response writer has to
        // report.
        std::size_t n = std::min({bytes.size(), chunk_, budget_});
        budget_ -= n;
        out.append(bytes.substr(0, n));
        return n;
    }
    std::string out;

private:
    std::size_t chunk_;
    std::size_t budget_;
};

TEST(HttpResponse, WritesHeadersInOrderThenTheBody) {
    // Three-byte chunks force the response out over many write_some calls, so a match also shows
    // that each partial write resumes where the last stopped.
    SlowWriter writer(3, SIZE_MAX);
    // The extra headers follow the four fixed ones, in the order given here.
    const HttpHeader extra[] = {{"WWW-Authenticate", "Bearer"}, {"X-A", "b"}};
    ASSERT_TRUE(write_http_response(writer, 401, "Unauthorized", "application/json", "{}", extra));
    EXPECT_EQ(writer.out, "HTTP/1.1 401 Unauthorized\r\n"
                          "Content-Type: application/json\r\n"
                          "Content-Length: 2\r\n"
                          "Connection: close\r\n"
                          "Cache-Control: no-store\r\n"
                          "WWW-Authenticate: Bearer\r\n"
                          "X-A: b\r\n"
                          "\r\n"
                          "{}");
}

TEST(HttpResponse, AnEmptyBodyEndsWithTheEmptyLine) {
    SlowWriter writer(1000, SIZE_MAX);
    ASSERT_TRUE(write_http_response(writer, 202, "Accepted", "application/json", ""));
    EXPECT_TRUE(writer.out.ends_with("Content-Length: 0\r\nConnection: close\r\n"
                                     "Cache-Control: no-store\r\n\r\n"));
}

TEST(HttpResponse, AWriteThatTakesNothingIsAnError) {
    // With 4-byte chunks and a 10-byte budget the writes take 4, 4 and 2 bytes, then 0, so the
    // call fails after exactly 10 bytes were placed.
    SlowWriter writer(4, 10);
    auto written = write_http_response(writer, 200, "OK", "text/plain", "body");
    ASSERT_FALSE(written);
    EXPECT_EQ(writer.out.size(), 10u);
}

TEST(HttpResponse, GoesOverALoopbackSocket) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The bind uses port 0, so getsockname is needed to learn the port the kernel picked before
    // the client can connect.
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int server = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ASSERT_GE(server, 0);

    SocketWriter writer(server);
    ASSERT_TRUE(write_http_response(writer, 200, "OK", "application/json", "[1]"));
    ::close(server);
    std::string received;
    char buf[256];
    // The server end was closed above, so read returns 0 after the whole response and the loop
    // ends.
    for (ssize_t n; (n = ::read(client, buf, sizeof buf)) > 0;)
        received.append(buf, static_cast<std::size_t>(n));
    EXPECT_TRUE(received.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_TRUE(received.ends_with("\r\n\r\n[1]"));

    // the peer is gone: the send fails instead of raising SIGPIPE
    ::close(client);
    int again = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(again, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // The peer of this socket closes at once, so sending to it eventually fails once the kernel
    // sees the connection is gone.
    int accepted = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    ::close(again);
    SocketWriter closed(accepted);
    IoResult<void> result;
    // result starts as success, so the loop keeps sending 64 KiB bodies until one fails or 100
    // tries have passed.
    for (int i = 0; i < 100 && result; ++i)
        result = write_http_response(closed, 200, "OK", "text/plain", std::string(65536, 'x'));
    EXPECT_FALSE(result);
    ::close(accepted);
    ::close(listener);
}

TEST(FindHeader, LooksNamesUpInAnyLetterCase) {
    // Names are stored in lowercase here; the lookups below differ only in letter case, and an
    // absent name gives nullopt.
    HttpHeaders headers = {{"authorization", "Bearer abc"}, {"host", "127.0.0.1"}};
    EXPECT_EQ(find_header(headers, "Authorization"), "Bearer abc");
    EXPECT_EQ(find_header(headers, "AUTHORIZATION"), "Bearer abc");
    EXPECT_EQ(find_header(headers, "authorization"), "Bearer abc");
    EXPECT_EQ(find_header(headers, "Origin"), std::nullopt);
}

TEST(StripQuery, CutsAtTheFirstQuestionMark) {
    EXPECT_EQ(strip_query("/mcp?x=1?y"), "/mcp");
    EXPECT_EQ(strip_query("/mcp"), "/mcp");
    // A query at the very start leaves an empty path, and only the first question mark counts.
    EXPECT_EQ(strip_query("?a"), "");
    EXPECT_EQ(strip_query(""), "");
}

} // namespace
} // namespace fenwa::agent::protocol
