#pragma once

// Reading one HTTP/1.1 request from an agent connection within a fixed deadline: the request
// line, a header block of at most 8,192 bytes and a body of at most 1 MiB. Every refill of the
// reader waits only for the time left, so a slow client cannot hold a connection thread longer.

#include "agent/buffered_reader.hpp"
#include "error/error.hpp"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::agent::server {

inline constexpr std::size_t MAX_HEAD_BYTES = 8'192;
inline constexpr std::size_t MAX_BODY_BYTES = 1'048'576;

struct HttpRequest {
    std::string method;
    std::string target;
    // Lower-cased, trimmed names with trimmed values; each name once.
    std::map<std::string, std::string, std::less<>> headers;
    std::string body;
};

// The connection's receiving side, bounded by the request deadline. Its read_some is the
// reader's refill (`fill_with_deadline`): past the deadline it fails with "agent request timed
// out"; otherwise it waits at most the time left for up to 8,192 bytes.
class DeadlineSource final : public protocol::ByteSource {
public:
    DeadlineSource(int fd, std::chrono::steady_clock::time_point deadline)
        : fd_(fd), deadline_(deadline) {}
    IoResult<std::size_t> read_some(std::span<std::uint8_t> into) override;

private:
    int fd_;
    std::chrono::steady_clock::time_point deadline_;
};

// The words of a line split at runs of Unicode white space.
std::vector<std::string_view> split_at_white_space(std::string_view text);

// Fills `into` completely, buffered bytes first; the end of input before that is an error.
IoResult<void> read_with_timeout(protocol::BufferedReader& reader, std::span<std::uint8_t> into);

// Reads and checks one request. The error texts are for the debug log only.
IoResult<HttpRequest> read_request(protocol::BufferedReader& reader);

} // namespace fenwa::agent::server
