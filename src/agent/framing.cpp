/*
 * Reads bounded lines from a BufferedReader through one shared routine, and builds the
 * standard-input framing on top of it. A first line that starts with a JSON bracket is the message
 * itself. Otherwise lines are read as headers until a blank one, the Content-Length is parsed, and
 * exactly that many body bytes are read. The three public line readers all use the same routine.
 * Every limit is checked while bytes arrive, before anything larger is buffered or allocated.
 */
#include "agent/framing.hpp"

#include "util/unicode.hpp"

#include <algorithm>
#include <cstring>
#include <limits>

namespace fenwa::agent::protocol {

namespace {

std::unexpected<IoError> invalid_data(std::string message) {
    return std::unexpected(IoError::custom(IoError::Kind::InvalidData, std::move(message)));
}

IoResult<std::string> read_line_bounded(BufferedReader& reader, std::size_t limit) {
    // Reading one byte past the limit is how an overlong line is detected. When the limit is
    // SIZE_MAX, adding one would wrap to 0, so the cap stays at the limit.
    const std::size_t cap = limit == std::numeric_limits<std::size_t>::max() ? limit : limit + 1;
    std::string line;
    while (line.size() < cap) {
        auto available = reader.fill();
        if (!available)
            return std::unexpected(available.error());
        // An empty fill means end of input; the line may then be partial, or empty when nothing
        // was left.
        if (available->empty())
            break;
        // The look never exceeds what the cap still allows, so the line never grows beyond cap
        // bytes.
        std::size_t look = std::min(available->size(), cap - line.size());
        const auto* data = available->data();
        const void* feed = std::memchr(data, '\n', look);
        // The take includes the line feed and leaves later bytes buffered. With "ab\ncd"
        // available, the feed is at index 2, the take is 3, and "cd" remains for the next read.
        std::size_t take =
            feed ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(feed) - data) + 1
                 : look;
        line.append(reinterpret_cast<const char*>(data), take);
        reader.consume(take);
        if (feed)
            break;
    }
    // UTF-8 is checked before the length, so a line that is both overlong and malformed reports
    // the UTF-8 error.
    if (!util::is_valid_utf8(line))
        return invalid_data("stream did not contain valid UTF-8");
    // With a limit of 3, cap is 4, so "abcd" is read whole and rejected here, while "abc\n" is
    // also 4 bytes and fails the same way.
    if (line.size() > limit)
        return invalid_data("line too large");
    return line;
}

// The decimal reader behind a Content-Length of the framing: an optional "+", then digits.
IoResult<std::uint64_t> parse_u64(std::string_view text) {
    if (text.empty())
        return invalid_data("cannot parse integer from empty string");
    std::string_view digits = text.front() == '+' ? text.substr(1) : text;
    if (digits.empty())
        return invalid_data("invalid digit found in string");
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9')
            return invalid_data("invalid digit found in string");
        auto digit = static_cast<std::uint64_t>(c - '0');
        // Checks that value*10+digit still fits. With value 1844674407370955161, digit 5 gives
        // exactly the maximum, while digit 6 sets overflow. Later digits are still checked, so a
        // bad digit after an overflow reports the invalid digit instead.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
            overflow = true;
        else
            value = value * 10 + digit;
    }
    if (overflow)
        return invalid_data("number too large to fit in target type");
    return value;
}

// Compares ASCII case-insensitively, so "Content-Length" and "CONTENT-LENGTH" both match; the name
// must have no surrounding spaces.
bool is_length_header_name(std::string_view name) {
    static constexpr std::string_view WANTED = "content-length";
    if (name.size() != WANTED.size())
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        char c = name[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != WANTED[i])
            return false;
    }
    return true;
}

// Fills the string's preset size exactly. End of input before it is full is UnexpectedEof, and
// bytes after the body stay buffered.
IoResult<void> read_exact(BufferedReader& reader, std::string& into) {
    std::size_t done = 0;
    while (done < into.size()) {
        auto available = reader.fill();
        if (!available)
            return std::unexpected(available.error());
        if (available->empty())
            return std::unexpected(
                IoError::custom(IoError::Kind::UnexpectedEof, "failed to fill whole buffer"));
        std::size_t take = std::min(available->size(), into.size() - done);
        std::memcpy(into.data() + done, available->data(), take);
        reader.consume(take);
        done += take;
    }
    return {};
}

} // namespace

IoResult<std::string> read_buffered_line(BufferedReader& stdin_reader, std::size_t limit) {
    return read_line_bounded(stdin_reader, limit);
}

IoResult<std::string> read_socket_line(BufferedReader& connection, std::size_t limit) {
    return read_line_bounded(connection, limit);
}

IoResult<std::string> read_stream_line(BufferedReader& stream, std::size_t limit) {
    return read_line_bounded(stream, limit);
}

IoResult<std::optional<std::string>> read_framed_message(BufferedReader& stdin_reader) {
    auto first = read_buffered_line(stdin_reader, MAX_MESSAGE_BYTES);
    if (!first)
        return std::unexpected(first.error());
    // An empty first line happens only at end of input, which is reported as no message rather
    // than an error.
    if (first->empty())
        return std::optional<std::string>();
    std::string_view trimmed = util::trim(*first);
    // A JSON line is returned trimmed but not parsed; any other first line is taken as the first
    // header.
    if (!trimmed.empty() && (trimmed.front() == '{' || trimmed.front() == '['))
        return std::optional<std::string>(std::string(trimmed));

    // A header block: its size is counted untrimmed, and each line may only take what the
    // block has left, so the whole block stays within its limit.
    std::size_t count = first->size();
    std::optional<std::uint64_t> length;
    std::string line = std::move(*first);
    for (;;) {
        // The count includes the first line, so a non-JSON first line longer than MAX_HEADER_BYTES
        // already fails here.
        if (count > MAX_HEADER_BYTES)
            return invalid_data("headers too large");
        std::string_view header = util::trim(line);
        if (header.empty())
            break;
        // Lines without a colon, and headers with other names, are skipped.
        if (auto colon = header.find(':');
            colon != std::string_view::npos && is_length_header_name(header.substr(0, colon))) {
            if (length)
                return invalid_data("duplicate length");
            auto value = parse_u64(util::trim(header.substr(colon + 1)));
            if (!value)
                return std::unexpected(value.error());
            length = *value;
        }
        // Each line may use only what the block has left. Since count is at most MAX_HEADER_BYTES
        // here, the subtraction cannot wrap, and a longer line fails as "line too large".
        auto next = read_buffered_line(stdin_reader, MAX_HEADER_BYTES - count);
        if (!next)
            return std::unexpected(next.error());
        if (next->empty())
            return std::unexpected(
                IoError::custom(IoError::Kind::UnexpectedEof, "incomplete headers"));
        count += next->size();
        line = std::move(*next);
    }
    if (!length)
        return invalid_data("missing Content-Length");
    // The length is checked before the body buffer is allocated, so a huge Content-Length cannot
    // force a large allocation.
    if (*length > MAX_MESSAGE_BYTES)
        return invalid_data("message too large");

    std::string body(static_cast<std::size_t>(*length), '\0');
    if (auto read = read_exact(stdin_reader, body); !read)
        return std::unexpected(read.error());
    return std::optional<std::string>(std::move(body));
}

IoResult<std::uint64_t> parse_content_length(std::string_view text) {
    // Rejects the "+" and the empty digit string that parse_u64 would otherwise accept or report
    // differently.
    if (text.empty() ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return invalid_data("invalid content length");
    return parse_u64(text);
}

} // namespace fenwa::agent::protocol
