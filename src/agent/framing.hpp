#pragma once

// Reading untrusted agent input with every limit enforced while reading: bounded line reads,
// the framing of standard-input messages (a bare JSON line, or headers with a Content-Length
// and a body) and the HTTP Content-Length value. No input can make these buffer more than
// their limit plus one byte.

#include "agent/buffered_reader.hpp"
#include "error/error.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::agent::protocol {

// The longest bare JSON line (line end included) and the largest Content-Length body.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 1'048'576;
// The longest header block of a standard-input message, its blank line included.
inline constexpr std::size_t MAX_HEADER_BYTES = 8'192;

// The three line readers share one rule: bytes are taken up to and including a line feed, the
// end of input, or `limit` + 1 bytes, whichever comes first. The line must be UTF-8 and at most
// `limit` bytes long ("line too large"); it keeps its line end ("\n", "\r\n" or none at the
// end of input) and is empty only at the end of input. Bytes after the line feed stay buffered.

// Standard input of the --mcp mode.
IoResult<std::string> read_buffered_line(BufferedReader& stdin_reader, std::size_t limit);
// An HTTP connection of the agent server, whose reader surfaces its time-outs as read errors.
IoResult<std::string> read_socket_line(BufferedReader& connection, std::size_t limit);
// The relay's TCP stream to the running player.
IoResult<std::string> read_stream_line(BufferedReader& stream, std::size_t limit);

// The next message of standard input: nothing at the end of input, else the message bytes (a
// trimmed JSON line, or a Content-Length body, unchecked).
IoResult<std::optional<std::string>> read_framed_message(BufferedReader& stdin_reader);

// An HTTP Content-Length value: ASCII digits only, no sign or spaces ("invalid content length"),
// within the unsigned 64-bit range.
IoResult<std::uint64_t> parse_content_length(std::string_view text);

} // namespace fenwa::agent::protocol
