/*
 * Writes HTTP/1.1 responses to a ByteWriter and looks up request headers. write_http_response
 * builds the whole head in one string, then sends head and body through write_all. write_all
 * repeats partial writes until each byte is taken, and SocketWriter supplies those writes from a
 * socket.
 */
#include "agent/protocol/http.hpp"

#include <cerrno>
#include <sys/socket.h>

namespace fenwa::agent::protocol {

namespace {

IoResult<void> write_all(ByteWriter& connection, std::string_view bytes) {
    while (!bytes.empty()) {
        auto written = connection.write_some(bytes);
        if (!written)
            return std::unexpected(std::move(written.error()));
        // A write that takes nothing would loop forever, so it ends the response as an error.
        if (*written == 0)
            return std::unexpected(
                IoError::custom(IoError::Kind::Other, "failed to write whole buffer"));
        // The min stops a writer that reports more than it was given from running past the view's
        // end.
        bytes.remove_prefix(std::min(*written, bytes.size()));
    }
    return {};
}

} // namespace

IoResult<std::size_t> SocketWriter::write_some(std::string_view bytes) {
    for (;;) {
        ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent >= 0)
            return static_cast<std::size_t>(sent);
        if (errno != EINTR)
            return std::unexpected(IoError::from_errno(errno, "send"));
    }
}

IoResult<void> write_http_response(ByteWriter& connection, std::uint16_t status,
                                   std::string_view reason, std::string_view content_type,
                                   std::string_view body, std::span<const HttpHeader> extra) {
    std::string head = "HTTP/1.1 " + std::to_string(status) + " ";
    head += reason;
    head += "\r\nContent-Type: ";
    head += content_type;
    head += "\r\nContent-Length: " + std::to_string(body.size());
    head += "\r\nConnection: close\r\nCache-Control: no-store\r\n";
    for (const auto& [name, value] : extra) {
        head += name;
        head += ": ";
        head += value;
        head += "\r\n";
    }
    head += "\r\n";
    if (auto written = write_all(connection, head); !written)
        return written;
    return write_all(connection, body);
}

std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name) {
    // The name is lowered in ASCII only, to match the parser's keys: "Content-Type" is looked up
    // as "content-type".
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    auto it = headers.find(key);
    if (it == headers.end())
        return std::nullopt;
    return it->second;
}

std::string_view strip_query(std::string_view target) {
    // With no "?", find gives npos, and substr then keeps the whole target.
    return target.substr(0, target.find('?'));
}

} // namespace fenwa::agent::protocol
