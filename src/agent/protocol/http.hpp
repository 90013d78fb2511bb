#pragma once

// The small HTTP pieces the connection handler uses: the response writer, the header lookup and
// the request path without its query.

#include "error/error.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace fenwa::agent::protocol {

// Where a response goes. A write may take only part of the bytes; taking none is a failure.
class ByteWriter {
public:
    virtual ~ByteWriter() = default;
    virtual IoResult<std::size_t> write_some(std::string_view bytes) = 0;
};

// A connected socket. Sends never raise SIGPIPE; an interrupted send is retried.
class SocketWriter final : public ByteWriter {
public:
    explicit SocketWriter(int fd) : fd_(fd) {}
    IoResult<std::size_t> write_some(std::string_view bytes) override;

private:
    int fd_;
};

// Header names as the request parser stores them: lower case.
using HttpHeaders = std::map<std::string, std::string, std::less<>>;

using HttpHeader = std::pair<std::string_view, std::string_view>;

// Status line, Content-Type, Content-Length, "Connection: close", "Cache-Control: no-store", the
// extra headers in order, an empty line, then the body. Every piece is written in full; the
// first failed write ends the response and is returned.
IoResult<void> write_http_response(ByteWriter& connection, std::uint16_t status,
                                   std::string_view reason, std::string_view content_type,
                                   std::string_view body, std::span<const HttpHeader> extra = {});

// The value of a header, by its name in any ASCII letter case.
std::optional<std::string> find_header(const HttpHeaders& headers, std::string_view name);

// The request target up to, not including, the first "?".
std::string_view strip_query(std::string_view target);

} // namespace fenwa::agent::protocol
