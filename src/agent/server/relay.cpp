/*
 * Relays messages to a player already running on loopback, for a process that has no player of its
 * own. find_running_player reads a listen record owned by the current user and checks that the
 * recorded process exists and belongs to that user. It then probes the port and reads the agent
 * token. relay_message sends one message as an authorized HTTP POST and returns the body, or
 * nothing for 202 and 204. When relaying fails, relay_failure_replies builds the error replies the
 * caller can give instead.
 */
#include "agent/server/stdio_proxy.hpp"

#include "agent/buffered_reader.hpp"
#include "agent/framing.hpp"
#include "agent/server/request.hpp"
#include "agent/token.hpp"
#include "fsutil/temp_file.hpp"
#include "paths/paths.hpp"
#include "util/unicode.hpp"

#include <array>
#include <cerrno>
#include <charconv>
#include <map>
#include <span>
#include <string>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace fenwa::agent::server {

namespace {

// The listen record may be at most this size; one byte more is read so a larger file can be
// detected.
constexpr std::size_t MAX_LISTEN_FILE_BYTES = 16'384;
// Caps the status line and all header lines together.
constexpr std::size_t MAX_REPLY_HEAD_BYTES = 8'192;
// The largest reply body accepted, 8 MiB.
constexpr std::uint64_t MAX_REPLY_BODY_BYTES = 8'388'608;
// A short probe used only to find the player; a relay connection gets the longer limit below.
constexpr int CHECK_CONNECT_MS = 500;
constexpr int RELAY_CONNECT_MS = 2'000;
// Set as both the receive and the send timeout on each relay socket.
constexpr int RELAY_IO_TIMEOUT_MS = 10'000;

IoError io_error(IoError::Kind kind, std::string message) {
    return IoError::custom(kind, std::move(message));
}

// A connection to 127.0.0.1:port within `millis`, in blocking mode afterwards.
IoResult<fsutil::UniqueFd> connect_loopback(std::uint16_t port, int millis) {
    // Non-blocking so that poll can bound the time the connect takes.
    fsutil::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return std::unexpected(IoError::from_errno(errno, "player connection"));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        // EINPROGRESS is the normal start of a non-blocking connect; any other errno, such as a
        // refused port, fails at once.
        if (errno != EINPROGRESS)
            return std::unexpected(IoError::from_errno(errno, "player connection"));
        pollfd wait{fd.get(), POLLOUT, 0};
        int ready = ::poll(&wait, 1, millis);
        if (ready == 0)
            return std::unexpected(io_error(IoError::Kind::Other, "player connection timed out"));
        if (ready < 0)
            return std::unexpected(IoError::from_errno(errno, "player connection"));
        // Being writable after poll does not mean connected; SO_ERROR holds the connect's outcome.
        int err = 0;
        socklen_t length = sizeof err;
        ::getsockopt(fd.get(), SOL_SOCKET, SO_ERROR, &err, &length);
        if (err != 0)
            return std::unexpected(IoError::from_errno(err, "player connection"));
    }
    // Switched back to blocking so that later reads and writes rely on the socket timeouts.
    int flags = ::fcntl(fd.get(), F_GETFL);
    ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

// Splits milliseconds into seconds and microseconds: 10000 gives 10 s and 0 µs, and 2500 would
// give 2 s and 500000 µs.
void set_io_timeouts(int fd, int millis) {
    timeval timeout{};
    timeout.tv_sec = millis / 1000;
    timeout.tv_usec = (millis % 1000) * 1000;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Loops because send may take only part of the buffer. MSG_NOSIGNAL turns a closed peer into an
// error instead of a SIGPIPE.
IoResult<void> send_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return std::unexpected(IoError::from_errno(errno, "player request"));
        // Treated as an error so the loop cannot spin without progress.
        if (sent == 0)
            return std::unexpected(io_error(IoError::Kind::Other, "player took no bytes"));
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return {};
}

// Decimal digits with at most one leading "+"; nothing for anything else or an overflow.
template <class T> std::optional<T> parse_unsigned(std::string_view text) {
    // The digit check rejects signs after the "+", spaces and other text before from_chars runs.
    // from_chars then catches values too large for T, such as "70000" as uint16_t.
    if (text.starts_with('+'))
        text.remove_prefix(1);
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    T value{};
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

// Header names are compared in lower case; only ASCII letters change.
std::string lower_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Removes any trailing mix of CR and LF.
std::string_view cut_line_end(std::string_view line) {
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The text of "listen.json" when the file and its folder belong to `user`.
std::optional<std::string> read_own_listen_file(uid_t user) {
    // The folder is checked with lstat, so a symlink in place of the folder fails S_ISDIR and is
    // rejected.
    const std::filesystem::path file = paths::agent_listen_file();
    struct stat folder {};
    if (::lstat(file.parent_path().c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        folder.st_uid != user)
        return std::nullopt;
    // O_NOFOLLOW refuses a symlink in place of the file, and the checks that follow apply to the
    // file actually opened.
    fsutil::UniqueFd fd(::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    struct stat st {};
    if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != user)
        return std::nullopt;
    // The buffer is one byte larger than the cap, so a file that fills it is known to be too
    // large.
    std::string text(MAX_LISTEN_FILE_BYTES + 1, '\0');
    std::size_t got = 0;
    while (got < text.size()) {
        ssize_t n = ::read(fd.get(), text.data() + got, text.size() - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return std::nullopt;
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    if (got > MAX_LISTEN_FILE_BYTES)
        return std::nullopt;
    text.resize(got);
    return text;
}

} // namespace

// Accepts only an object whose protocol, host and both paths equal fixed values, with a nonzero
// port that fits 16 bits and a nonzero pid that fits 32 bits. Other members are ignored.
std::optional<ListenRecord> parse_listen_record(std::string_view text) {
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object())
        return std::nullopt;
    const Json& value = *parsed;
    auto text_is = [&](const char* key, std::string_view expected) {
        auto it = value.find(key);
        return it != value.end() && it->is_string() && it->get_ref<const std::string&>() == expected;
    };
    auto number = [&](const char* key, std::uint64_t max) -> std::optional<std::uint64_t> {
        auto it = value.find(key);
        // Only unsigned JSON integers count; negative or fractional numbers and numeric strings
        // are refused.
        if (it == value.end() || !it->is_number_unsigned() || it->get<std::uint64_t>() > max)
            return std::nullopt;
        return it->get<std::uint64_t>();
    };
    auto port = number("port", UINT16_MAX);
    auto pid = number("pid", UINT32_MAX);
    if (!text_is("protocol", "mcp-http") || !text_is("host", "127.0.0.1") ||
        !text_is("mcp_path", "/mcp") || !text_is("acp_path", "/acp") || !port || *port == 0 ||
        !pid || *pid == 0)
        return std::nullopt;
    return ListenRecord{static_cast<std::uint16_t>(*port), static_cast<std::uint32_t>(*pid)};
}

// Checks that the /proc entry for the pid exists and is owned by uid. This shows that some process
// with that id runs as the user, not that it is the player.
bool is_live_process_of(std::uint32_t pid, uid_t uid) {
    if (pid == 0)
        return false;
    struct stat st {};
    const std::string proc = "/proc/" + std::to_string(pid);
    return ::stat(proc.c_str(), &st) == 0 && st.st_uid == uid;
}

std::optional<RelayTarget> find_running_player() {
    return find_running_player(::geteuid());
}

// Each step that yields nothing ends the search, in this order: file, record, process, probe
// connection, then a valid token.
std::optional<RelayTarget> find_running_player(uid_t user) {
    auto text = read_own_listen_file(user);
    if (!text)
        return std::nullopt;
    auto record = parse_listen_record(*text);
    if (!record || !is_live_process_of(record->pid, user))
        return std::nullopt;
    // The probe connection closes as soon as its result is dropped.
    if (!connect_loopback(record->port, CHECK_CONNECT_MS))
        return std::nullopt;
    auto token = auth::read_token();
    if (!token || !auth::is_valid_token(*token))
        return std::nullopt;
    return RelayTarget{record->port, std::move(*token)};
}

// Uses one message per connection. The body is read to its stated Content-Length rather than to
// end of stream.
IoResult<std::optional<std::string>> relay_message(const RelayTarget& target,
                                                   std::string_view message) {
    auto connection = connect_loopback(target.port, RELAY_CONNECT_MS);
    if (!connection)
        return std::unexpected(std::move(connection.error()));
    const int fd = connection->get();
    set_io_timeouts(fd, RELAY_IO_TIMEOUT_MS);
    // The token is sent as a Bearer header, and Content-Length is the message's byte count.
    const std::string head = "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1:" +
                             std::to_string(target.port) + "\r\nAuthorization: Bearer " +
                             target.token +
                             "\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(message.size()) + "\r\nConnection: close\r\n\r\n";
    if (auto sent = send_all(fd, head); !sent)
        return std::unexpected(std::move(sent.error()));
    if (auto sent = send_all(fd, message); !sent)
        return std::unexpected(std::move(sent.error()));

    protocol::FdSource source(fd);
    protocol::BufferedReader reader(source, MAX_REPLY_HEAD_BYTES);
    auto status_line = protocol::read_stream_line(reader, MAX_REPLY_HEAD_BYTES);
    if (!status_line)
        return std::unexpected(std::move(status_line.error()));
    std::uint16_t status = 0;
    // The second word of the status line is the code. If it cannot be parsed it stays 0, which
    // fails the 2xx check below.
    if (auto words = split_at_white_space(*status_line); words.size() >= 2)
        status = parse_unsigned<std::uint16_t>(words[1]).value_or(0);

    std::size_t used = status_line->size();
    std::map<std::string, std::string, std::less<>> headers;
    for (;;) {
        // The remaining head budget; once it is spent, the limit is 0.
        std::size_t limit = used > MAX_REPLY_HEAD_BYTES ? 0 : MAX_REPLY_HEAD_BYTES - used;
        auto line = protocol::read_stream_line(reader, limit);
        if (!line)
            return std::unexpected(std::move(line.error()));
        // An empty read means the stream ended before the blank line that closes the head.
        if (line->empty())
            return std::unexpected(io_error(IoError::Kind::UnexpectedEof, "incomplete headers"));
        used += line->size();
        std::string_view text = cut_line_end(*line);
        // A line that is empty after its CR and LF are removed ends the headers.
        if (text.empty())
            break;
        auto colon = text.find(':');
        // Lines without a colon are skipped rather than refused.
        if (colon == std::string_view::npos)
            continue;
        // Names are trimmed and lower-cased; a repeated header keeps its last value.
        headers[lower_ascii(util::trim(text.substr(0, colon)))] =
            std::string(util::trim(text.substr(colon + 1)));
    }
    std::uint64_t length = 0;
    // A missing or unparsable Content-Length reads as 0, so no body is read.
    if (auto it = headers.find("content-length"); it != headers.end())
        length = parse_unsigned<std::uint64_t>(it->second).value_or(0);
    if (length > MAX_REPLY_BODY_BYTES)
        return std::unexpected(io_error(IoError::Kind::InvalidData, "body too large"));
    std::string body;
    body.reserve(static_cast<std::size_t>(length));
    while (body.size() < length) {
        // Bytes already buffered along with the head are used first, and more are read only when
        // they run out.
        auto bytes = reader.fill();
        if (!bytes)
            return std::unexpected(std::move(bytes.error()));
        if (bytes->empty())
            return std::unexpected(
                io_error(IoError::Kind::UnexpectedEof, "player reply ended early"));
        std::size_t take = std::min<std::size_t>(bytes->size(), length - body.size());
        body.append(reinterpret_cast<const char*>(bytes->data()), take);
        reader.consume(take);
    }
    *connection = fsutil::UniqueFd();

    // The body is read before the status is judged, so a non-2xx reply still has its body
    // consumed.
    if (status < 200 || status > 299)
        return std::unexpected(
            io_error(IoError::Kind::Other, "Player returned HTTP " + std::to_string(status)));
    // 202 and 204 mean no reply is due, as for notifications.
    if (status == 202 || status == 204)
        return std::optional<std::string>();
    // Only checks that the body is a JSON object or array; the body is returned exactly as sent,
    // not re-serialized.
    auto parsed = parse_json(body);
    if (!parsed)
        return std::unexpected(io_error(IoError::Kind::InvalidData, "player reply is not JSON"));
    if (!parsed->is_object() && !parsed->is_array())
        return std::unexpected(io_error(IoError::Kind::InvalidData, "Invalid player response"));
    return std::optional<std::string>(std::move(body));
}

// A -32603 error that carries the request's id unchanged.
Json proxy_failure_response(const Json& id) {
    return Json{{"jsonrpc", "2.0"},
                {"id", id},
                {"error",
                 {{"code", -32603},
                  {"message", "Player connection failed. Restart the player and reconnect."}}}};
}

// Parses the original message. A single request with an id gets one error reply, and a batch gets
// an array with one reply per object element that has an id; for example, a batch of a request
// with id 1 plus a notification yields an array holding one error with id 1. Notifications,
// unparsable text and batches without ids get nothing.
std::optional<std::string> relay_failure_replies(std::string_view message) {
    auto parsed = parse_json(message);
    if (!parsed)
        return std::nullopt;
    if (parsed->is_object()) {
        auto id = parsed->find("id");
        if (id == parsed->end())
            return std::nullopt;
        // An id member whose value is null still counts as present.
        return compact_text(proxy_failure_response(*id));
    }
    if (!parsed->is_array())
        return std::nullopt;
    Json replies = Json::array();
    for (const Json& element : *parsed)
        if (element.is_object())
            if (auto id = element.find("id"); id != element.end())
                replies.push_back(proxy_failure_response(*id));
    if (replies.empty())
        return std::nullopt;
    return compact_text(replies);
}

} // namespace fenwa::agent::server
