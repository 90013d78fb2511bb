/*
 * Holds a reply under MAX_REPLY_BYTES and lets the JSON writer and the string escaper write into
 * it, turning any refused piece into one "reply too large" error.
 */
#include "agent/protocol/capped_writer.hpp"

#include "util/json_write.hpp"

#include <algorithm>

namespace fenwa::agent::protocol {

namespace {

IoError too_large() {
    return IoError::custom(IoError::Kind::InvalidData, "reply too large");
}

} // namespace

IoResult<void> CappedWriter::append(std::string_view bytes) {
    // The subtraction cannot wrap because the buffer never passes the cap. Once refused, every
    // later append is refused too.
    if (refused_ || bytes.size() > MAX_REPLY_BYTES - buffer_.size()) {
        refused_ = true;
        return std::unexpected(too_large());
    }
    const std::size_t needed = buffer_.size() + bytes.size();
    if (needed > buffer_.capacity())
        buffer_.reserve(std::min(std::max({needed, buffer_.capacity() * 2, std::size_t{256}}),
                                 MAX_REPLY_BYTES));
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    return {};
}

IoResult<void> write_json_capped(CappedWriter& writer, const Json& value) {
    if (!write_json(writer, value, JsonStyle::Compact))
        return std::unexpected(too_large());
    return {};
}

IoResult<void> write_escaped_capped(CappedWriter& writer, std::string_view text) {
    if (!util::emit_json_string(text,
                                [&writer](std::string_view piece) { return writer.write(piece); }))
        return std::unexpected(too_large());
    return {};
}

} // namespace fenwa::agent::protocol
