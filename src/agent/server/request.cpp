/*
 * Parses one HTTP/1.1 request from a buffered socket reader. read_request takes the request line,
 * then header lines up to a blank one, then exactly Content-Length body bytes through
 * read_with_timeout. The request line and all header lines share one MAX_HEAD_BYTES budget. Every
 * refill goes through DeadlineSource, which recomputes the time left before each recv, so one
 * deadline bounds the whole request.
 */
#include "agent/server/request.hpp"

#include "agent/framing.hpp"
#include "util/unicode.hpp"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <vector>

#include <sys/socket.h>
#include <sys/time.h>

namespace fenwa::agent::server {

namespace {

IoError fail(std::string message) {
    return IoError::custom(IoError::Kind::InvalidData, std::move(message));
}

// Removes every trailing CR and LF, so both "\r\n" and a bare "\n" are accepted; a line of only
// line-end characters becomes empty, which ends the header block.
std::string_view strip_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

bool is_name_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

// Bytes that do not decode count as a control character, as do C0 controls other than tab, DEL
// (127) and the C1 range 128 to 159.
bool has_control_char(std::string_view value) {
    std::size_t pos = 0;
    while (pos < value.size()) {
        auto c = util::next_code_point(value, pos);
        if (!c)
            return true;
        if ((*c < 32 && *c != '\t') || *c == 127 || (*c >= 128 && *c <= 159))
            return true;
    }
    return false;
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

} // namespace

// A token starts at the first non-white code point and ends before the next white one, so runs of
// white space give no empty tokens: "GET  /x HTTP/1.1 " gives three. An undecodable position
// counts as non-white.
std::vector<std::string_view> split_at_white_space(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        std::size_t here = pos;
        auto c = util::next_code_point(text, pos);
        bool white = c && util::is_white_space(*c);
        if (white && start != std::string_view::npos) {
            tokens.push_back(text.substr(start, here - start));
            start = std::string_view::npos;
        } else if (!white && start == std::string_view::npos) {
            start = here;
        }
    }
    if (start != std::string_view::npos)
        tokens.push_back(text.substr(start));
    return tokens;
}

IoResult<std::size_t> DeadlineSource::read_some(std::span<std::uint8_t> into) {
    auto left = deadline_ - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
        return std::unexpected(fail("agent request timed out"));
    // Rounded up to whole milliseconds, so a sub-millisecond remainder becomes 1 ms rather than a
    // zero timeout, which SO_RCVTIMEO treats as no limit. The count is then split: 2,500 gives 2 s
    // and 500,000 µs.
    auto micros = std::chrono::ceil<std::chrono::milliseconds>(left).count();
    micros = std::min<std::int64_t>(micros, std::numeric_limits<std::uint32_t>::max());
    timeval timeout{};
    timeout.tv_sec = static_cast<time_t>(micros / 1000);
    timeout.tv_usec = static_cast<suseconds_t>((micros % 1000) * 1000);
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    std::size_t wanted = std::min(into.size(), MAX_HEAD_BYTES);
    ssize_t got = ::recv(fd_, into.data(), wanted, 0);
    if (got >= 0)
        return static_cast<std::size_t>(got);
    int err = errno;
    if (err == ECONNRESET || err == ENOTCONN || err == ESHUTDOWN)
        return 0;
    if (err == EINTR)
        return std::unexpected(IoError{IoError::Kind::Interrupted, err, "recv interrupted"});
    return std::unexpected(IoError::from_errno(err, "recv"));
}

IoResult<void> read_with_timeout(protocol::BufferedReader& reader, std::span<std::uint8_t> into) {
    std::size_t filled = 0;
    while (filled < into.size()) {
        auto available = reader.fill();
        if (!available)
            return std::unexpected(std::move(available.error()));
        // An empty fill means the source reached end of input before the body was complete.
        if (available->empty())
            return std::unexpected(
                IoError::custom(IoError::Kind::UnexpectedEof, "request body ended early"));
        std::size_t take = std::min(available->size(), into.size() - filled);
        std::copy_n(available->begin(), take, into.begin() + static_cast<std::ptrdiff_t>(filled));
        reader.consume(take);
        filled += take;
    }
    return {};
}

IoResult<HttpRequest> read_request(protocol::BufferedReader& reader) {
    HttpRequest request;
    auto line = protocol::read_socket_line(reader, MAX_HEAD_BYTES);
    if (!line)
        return std::unexpected(std::move(line.error()));
    if (line->empty())
        return std::unexpected(fail("empty request"));
    // The request line counts against the head budget: with a 40-byte request line, the header
    // lines may use 8,152 bytes together.
    std::size_t taken = line->size();

    auto tokens = split_at_white_space(*line);
    request.method = tokens.size() > 0 ? std::string(tokens[0]) : std::string();
    request.target = tokens.size() > 1 ? std::string(tokens[1]) : std::string("/");
    // Exactly three tokens, a version of exactly "HTTP/1.1" and a target starting with '/' are
    // required, so absolute-form targets and "*" are refused.
    if (tokens.size() != 3 || tokens[2] != "HTTP/1.1" || !request.target.starts_with('/'))
        return std::unexpected(fail("only HTTP/1.1 is accepted"));

    for (;;) {
        // What is left of the head budget after the lines read so far; it is 0 once they reach
        // MAX_HEAD_BYTES.
        std::size_t limit = taken >= MAX_HEAD_BYTES ? 0 : MAX_HEAD_BYTES - taken;
        auto header = protocol::read_socket_line(reader, limit);
        if (!header)
            return std::unexpected(std::move(header.error()));
        // A bare line end is not empty here; an empty result means input ended before the blank
        // line that closes the headers.
        if (header->empty())
            return std::unexpected(fail("incomplete headers"));
        taken += header->size();
        std::string_view text = strip_line_end(*header);
        if (text.empty())
            break;
        auto colon = text.find(':');
        if (colon == std::string_view::npos)
            return std::unexpected(fail("invalid header"));
        std::string_view name = util::trim(text.substr(0, colon));
        std::string_view value = text.substr(colon + 1);
        if (name.empty() || !std::ranges::all_of(name, is_name_char) || has_control_char(value))
            return std::unexpected(fail("invalid header"));
        // Names are lower-cased before insertion, so "Host" and "host" collide and the second is
        // refused as a duplicate.
        auto [_, inserted] =
            request.headers.emplace(ascii_lower(name), std::string(util::trim(value)));
        if (!inserted)
            return std::unexpected(fail("duplicate header"));
    }

    if (request.headers.contains("transfer-encoding"))
        return std::unexpected(fail("transfer encoding unsupported"));
    std::uint64_t length = 0;
    if (auto it = request.headers.find("content-length"); it != request.headers.end()) {
        auto parsed = protocol::parse_content_length(it->second);
        if (!parsed)
            return std::unexpected(std::move(parsed.error()));
        if (*parsed > MAX_BODY_BYTES)
            return std::unexpected(fail("body too large"));
        length = *parsed;
    }
    request.body.resize(static_cast<std::size_t>(length));
    auto body =
        read_with_timeout(reader, std::span(reinterpret_cast<std::uint8_t*>(request.body.data()),
                                            request.body.size()));
    if (!body)
        return std::unexpected(std::move(body.error()));
    return request;
}

} // namespace fenwa::agent::server
