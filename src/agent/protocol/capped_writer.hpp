#pragma once

// The buffer a success reply is written into. A reply may not pass MAX_REPLY_BYTES; the check
// comes before every piece is appended, so an oversized result fails as soon as it reaches the
// cap instead of being written in full first, and the buffer never grows past the cap.

#include "agent/json.hpp"
#include "error/error.hpp"

#include <string>
#include <string_view>
#include <vector>

namespace fenwa::agent::protocol {

inline constexpr std::size_t MAX_REPLY_BYTES = 8'388'608;

class CappedWriter final : public JsonSink {
public:
    // Appends all of `bytes`, or nothing when the buffer would pass MAX_REPLY_BYTES: then the
    // write fails with "reply too large" (invalid data), as does every later one.
    IoResult<void> append(std::string_view bytes);
    bool write(std::string_view bytes) override { return append(bytes).has_value(); }

    bool refused() const { return refused_; }
    std::size_t size() const { return buffer_.size(); }
    std::size_t capacity() const { return buffer_.capacity(); }
    std::string text() const { return std::string(buffer_.begin(), buffer_.end()); }

private:
    // A vector, not a string: its reserve() takes exactly the size asked for, so growth can be
    // held to the cap.
    std::vector<char> buffer_;
    bool refused_ = false;
};

// `value` in the compact form.
IoResult<void> write_json_capped(CappedWriter& writer, const Json& value);
// One string with its quotes and escapes.
IoResult<void> write_escaped_capped(CappedWriter& writer, std::string_view text);

} // namespace fenwa::agent::protocol
