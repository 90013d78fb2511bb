/*
 * Tests the agent protocol's input framing. The three line readers share one limit rule.
 * read_framed_message takes either a bare JSON line or Content-Length headers followed by a body.
 * parse_content_length rejects signs and spaces. ScriptedSource feeds text in chunks of a chosen
 * size and can fail one read, so each rule is checked across read boundaries and with interrupted
 * or failing reads.
 */
#include "agent/framing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fenwa::agent::protocol {
namespace {

// Serves a text in reads of at most `chunk` bytes; the read numbered `fail_at` (from 0) fails
// with `failure` instead, once.
class ScriptedSource final : public ByteSource {
public:
    explicit ScriptedSource(std::string text, std::size_t chunk = 4096)
        : text_(std::move(text)), chunk_(chunk) {}

    std::optional<std::size_t> fail_at;
    IoError failure = IoError::custom(IoError::Kind::Other, "disk on fire");

    IoResult<std::size_t> read_some(std::span<std::uint8_t> into) override {
        // reads_ advances only while a failure is armed, and the failure fires once and is then
        // cleared.
        if (fail_at && reads_++ == *fail_at) {
            fail_at.reset();
            return std::unexpected(failure);
        }
        // At the end of the text n is 0, which the reader takes as the end of input.
        std::size_t n = std::min({into.size(), chunk_, text_.size() - pos_});
        std::memcpy(into.data(), text_.data() + pos_, n);
        pos_ += n;
        return n;
    }

private:
    std::string text_;
    std::size_t chunk_;
    std::size_t pos_ = 0;
    std::size_t reads_ = 0;
};

// A source and its reader in one.
struct Input {
    ScriptedSource source;
    // reader binds to source, so source must stay declared first so that it is built before
    // reader.
    BufferedReader reader{source};
    explicit Input(std::string text, std::size_t chunk = 4096) : source(std::move(text), chunk) {}
};

using LineFn = IoResult<std::string> (*)(BufferedReader&, std::size_t);

// The three readers are one rule over three sources.
class LineReaders : public ::testing::TestWithParam<LineFn> {};

TEST_P(LineReaders, LimitIsInclusiveOfTheTerminatorAndEnforcedAtNPlusOne) {
    struct Case {
        std::string input;
        std::size_t limit;
        std::string line;      // expected line when `error` is empty
        std::string error;     // expected message
        std::string next = ""; // what the following read gives
    } cases[] = {
        {"abc\nrest", 4, "abc\n", "", "rest"},
        {"abcd\nrest", 4, "", "line too large", "rest"}, // the line feed was the N + 1st byte
        {"abc\r\n", 5, "abc\r\n", ""},
        {"abcd", 4, "abcd", ""},                // no terminator at the end of input
        {"abcde", 4, "", "line too large", ""}, // N + 1 bytes without a line feed
        {"abcdefgh\n", 4, "", "line too large", "fgh\n"},
        {"", 8, "", ""},
        {"\n\n", 8, "\n", "", "\n"},
        {"ab\xff\n", 8, "", "stream did not contain valid UTF-8"},
        {"\xc3\xa9t\xc3\xa9\n", 6, "\xc3\xa9t\xc3\xa9\n", ""},
        {"x\n", 0, "", "line too large", "\n"},
    };
    for (const auto& c : cases) {
        // Chunks of 1, 3 and 4096 bytes put the read boundaries inside, at and after the line. A
        // refused line has consumed exactly limit + 1 bytes, so abcdefgh with limit 4 leaves fgh
        // and a line feed, and limit 0 consumes only the x.
        for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, std::size_t{4096}}) {
            Input in(c.input, chunk);
            auto line = GetParam()(in.reader, c.limit);
            if (c.error.empty()) {
                ASSERT_TRUE(line) << c.input << ": " << line.error().message;
                EXPECT_EQ(*line, c.line) << c.input;
            } else {
                ASSERT_FALSE(line) << c.input;
                EXPECT_EQ(line.error().kind, IoError::Kind::InvalidData);
                EXPECT_EQ(line.error().message, c.error) << c.input;
            }
            // A second read shows what the first left behind; a line that failed UTF-8 validation
            // was consumed through its line feed.
            auto next = GetParam()(in.reader, 64);
            ASSERT_TRUE(next);
            EXPECT_EQ(*next, c.next) << c.input << " chunk " << chunk;
        }
    }
}

TEST_P(LineReaders, InterruptedReadsAreRetriedAndOtherErrorsReturned) {
    Input interrupted("hello\n", 2);
    // With chunks of 2, the first read returns he and the second fails. EINTR is retried and the
    // line still arrives whole, while the Other error is passed up.
    interrupted.source.fail_at = 1;
    interrupted.source.failure = IoError::from_errno(EINTR);
    auto line = GetParam()(interrupted.reader, 100);
    ASSERT_TRUE(line);
    EXPECT_EQ(*line, "hello\n");

    Input broken("hello\n", 2);
    broken.source.fail_at = 1;
    auto failed = GetParam()(broken.reader, 100);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "disk on fire");
}

INSTANTIATE_TEST_SUITE_P(Agent, LineReaders,
                         ::testing::Values(&read_buffered_line, &read_socket_line,
                                           &read_stream_line));

TEST(LineReaders, MegabyteLineBoundary) {
    // One brace, MAX_MESSAGE_BYTES - 3 spaces, a brace and a line feed make exactly
    // MAX_MESSAGE_BYTES; one more leading space is refused.
    std::string exact = "{" + std::string(MAX_MESSAGE_BYTES - 3, ' ') + "}\n";
    ASSERT_EQ(exact.size(), MAX_MESSAGE_BYTES);
    Input fits(exact);
    auto line = read_buffered_line(fits.reader, MAX_MESSAGE_BYTES);
    ASSERT_TRUE(line);
    EXPECT_EQ(line->size(), MAX_MESSAGE_BYTES);

    Input over(" " + exact);
    auto refused = read_buffered_line(over.reader, MAX_MESSAGE_BYTES);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "line too large");
}

// A connection that the peer shuts down after sending reads as the end of input.
TEST(LineReaders, StreamShutDownByThePeerEndsTheInput) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    // Port 0 from the zeroed address lets the system pick a port, which getsockname then reads
    // back for connect.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 1), 0);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    int server = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(server, 0);
    const char reply[] = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    // MSG_NOSIGNAL keeps a failed send from raising SIGPIPE; sizeof reply - 1 leaves out the
    // terminating null.
    ASSERT_EQ(::send(server, reply, sizeof reply - 1, MSG_NOSIGNAL),
              static_cast<ssize_t>(sizeof reply - 1));
    ::shutdown(server, SHUT_WR);

    FdSource source(client);
    BufferedReader reader(source);
    std::vector<std::string> lines;
    // After the two lines the shut-down stream gives an empty line, which ends the loop.
    for (;;) {
        auto line = read_stream_line(reader, 8192);
        ASSERT_TRUE(line);
        if (line->empty())
            break;
        lines.push_back(*line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"HTTP/1.1 200 OK\r\n", "Content-Length: 2\r\n"}));
    ::close(server);
    ::close(client);
    ::close(listener);
}

struct Framed {
    std::optional<std::string> message;
    std::optional<IoError> error;
};

// Splits the expected result into a message or an error so that cases can compare both as optional
// values.
Framed frame(Input& in) {
    auto r = read_framed_message(in.reader);
    if (!r)
        return {std::nullopt, r.error()};
    return {*r, std::nullopt};
}

TEST(FramedMessage, MessagesAndTheirErrors) {
    using K = IoError::Kind;
    struct Case {
        std::string input;
        std::optional<std::string> message; // expected when `error` is empty
        std::string error = "";
        K kind = K::InvalidData;
    } cases[] = {
        {"{\"a\":1}\r\n", "{\"a\":1}"},
        {"   {\"a\":1}  \n", "{\"a\":1}"},
        {"[1,2]\n", "[1,2]"},
        {"{\"a\":1}", "{\"a\":1}"},
        {"", std::nullopt},
        {"\n", std::nullopt, "missing Content-Length"},
        {"\r\n{}\n", std::nullopt, "missing Content-Length"},
        {"Content-Length: 5\r\nX-Other: y\r\n\r\nhello", "hello"},
        {"CONTENT-LENGTH: 2\n\nab", "ab"},
        {"content-Length:2\n\nab", "ab"},
        {"  Content-Length:   2  \n\nab", "ab"},
        {"Content-Length: 0\n\n", ""},
        {"Content-Type: x\nContent-Length: 3\n\n{}\n", "{}\n"},
        {"Content-Length : 2\n\nab", std::nullopt, "missing Content-Length"},
        {"Content-Length: 2\nContent-Length: 2\n\nab", std::nullopt, "duplicate length"},
        {"Content-Length: 1048577\n\n", std::nullopt, "message too large"},
        {"Content-Length: +7\n\n1234567", "1234567"},
        {"Content-Length: -7\n\n", std::nullopt, "invalid digit found in string"},
        {"Content-Length: +\n\n", std::nullopt, "invalid digit found in string"},
        {"Content-Length: 7a\n\n", std::nullopt, "invalid digit found in string"},
        {"Content-Length:\n\n", std::nullopt, "cannot parse integer from empty string"},
        {"Content-Length: 99999999999999999999\n\n", std::nullopt,
         "number too large to fit in target type"},
        {"Content-Length: 18446744073709551615\n\n", std::nullopt, "message too large"},
        {"Content-Length: 5\r\nX: y\r\n", std::nullopt, "incomplete headers", K::UnexpectedEof},
        {"Content-Length: 5\r\n\r\nab", std::nullopt, "failed to fill whole buffer",
         K::UnexpectedEof},
        {"X-Name: caf\xe9\nContent-Length: 1\n\na", std::nullopt,
         "stream did not contain valid UTF-8"},
    };
    // Header names ignore case, and spaces around the value are dropped. A space before the colon
    // leaves the header unrecognised, a leading + is allowed but - is not, and the body counts raw
    // bytes, line feeds included. 18446744073709551615 parses but exceeds the message limit, while
    // twenty nines overflow.
    for (const auto& c : cases) {
        // Chunks of 3 bytes split header names, numbers and bodies across reads.
        Input in(c.input, 3);
        Framed got = frame(in);
        if (c.error.empty()) {
            ASSERT_FALSE(got.error) << c.input << ": " << got.error->message;
            EXPECT_EQ(got.message, c.message) << c.input;
        } else {
            ASSERT_TRUE(got.error) << c.input;
            EXPECT_EQ(got.error->message, c.error) << c.input;
            EXPECT_EQ(got.error->kind, c.kind) << c.input;
        }
    }
}

TEST(FramedMessage, BytesAfterTheBodyStayForTheNextMessage) {
    Input in("Content-Length: 5\r\nX-Other: y\r\n\r\nhello!\n");
    EXPECT_EQ(frame(in).message, "hello");
    // The body ends after exactly five bytes, so the ! and its line feed stay in the reader.
    auto rest = read_buffered_line(in.reader, 64);
    ASSERT_TRUE(rest);
    EXPECT_EQ(*rest, "!\n");
}

TEST(FramedMessage, ConsecutiveMessagesOfBothFramings) {
    Input in("{\"id\":1}\nContent-Length: 8\n\n{\"id\":2}[3]\n");
    EXPECT_EQ(frame(in).message, "{\"id\":1}");
    EXPECT_EQ(frame(in).message, "{\"id\":2}");
    EXPECT_EQ(frame(in).message, "[3]");
    // Once the input runs out, a call gives neither a message nor an error.
    Framed end = frame(in);
    EXPECT_FALSE(end.error);
    EXPECT_EQ(end.message, std::nullopt);
}

TEST(FramedMessage, LargestBodyIsRead) {
    std::string body(MAX_MESSAGE_BYTES, 'x');
    // The body is MAX_MESSAGE_BYTES long while the header names 1048576 as a literal, so the size
    // check passes only while the two agree.
    Input in("Content-Length: 1048576\r\n\r\n" + body);
    Framed got = frame(in);
    ASSERT_TRUE(got.message);
    EXPECT_EQ(got.message->size(), MAX_MESSAGE_BYTES);
}

// The header block, blank line included, may hold 8,192 bytes and not one more.
TEST(FramedMessage, HeaderBlockLimit) {
    const std::string first = "Content-Length: 2\r\n";
    auto block_of = [&](std::size_t filler_bytes) {
        // "X: " + padding + "\r\n" is the filler header line.
        return first + "X: " + std::string(filler_bytes - 5, 'p') + "\r\n" + "\r\nab";
    };
    // The filler line is filler_bytes long: 3 bytes for the name, colon and space, filler_bytes -
    // 5 of padding and 2 for CR LF. Adding the first line's 19 bytes and the 2-byte blank line,
    // fits makes the block exactly MAX_HEADER_BYTES.
    const std::size_t fits = MAX_HEADER_BYTES - first.size() - 2;

    Input exact(block_of(fits));
    EXPECT_EQ(frame(exact).message, "ab");

    // One byte more makes the filler line itself fail with line too large, while a first line
    // longer than the whole block fails with headers too large.
    Input over(block_of(fits + 1));
    Framed refused = frame(over);
    ASSERT_TRUE(refused.error);
    EXPECT_EQ(refused.error->message, "line too large");

    Input long_first("X-Pad: " + std::string(MAX_HEADER_BYTES, 'p') + "\n\n");
    Framed first_refused = frame(long_first);
    ASSERT_TRUE(first_refused.error);
    EXPECT_EQ(first_refused.error->message, "headers too large");
}

TEST(ContentLength, HttpValues) {
    struct Case {
        std::string text;
        std::optional<std::uint64_t> value;
        std::string error = "";
    } cases[] = {
        {"0", 0},
        {"42", 42},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ULL},
        {"", std::nullopt, "invalid content length"},
        {" 5", std::nullopt, "invalid content length"},
        {"5 ", std::nullopt, "invalid content length"},
        {"+5", std::nullopt, "invalid content length"},
        {"-5", std::nullopt, "invalid content length"},
        {"5a", std::nullopt, "invalid content length"},
        {"99999999999999999999", std::nullopt, "number too large to fit in target type"},
        {"18446744073709551616", std::nullopt, "number too large to fit in target type"},
    };
    for (const auto& c : cases) {
        // Unlike the framed header, this parser refuses a sign and surrounding spaces, and it
        // accepts leading zeros and the full 64-bit range.
        auto got = parse_content_length(c.text);
        if (c.value) {
            ASSERT_TRUE(got) << c.text;
            EXPECT_EQ(*got, *c.value);
        } else {
            ASSERT_FALSE(got) << c.text;
            EXPECT_EQ(got.error().message, c.error) << c.text;
            EXPECT_EQ(got.error().kind, IoError::Kind::InvalidData);
        }
    }
}

} // namespace
} // namespace fenwa::agent::protocol
