#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::util {

// Full Unicode default lower case (final sigma included), with an ASCII fast path.
// Invalid UTF-8 sequences become U+FFFD first.
std::string to_lower(std::string_view text);
// Full Unicode default upper case.
std::string to_upper(std::string_view text);

bool is_white_space(char32_t c);
// Removes Unicode White_Space at both ends.
std::string_view trim(std::string_view text);
std::string_view trim_start(std::string_view text);
std::string_view trim_end(std::string_view text);

bool is_valid_utf8(std::string_view text);
// Replaces every invalid sequence by U+FFFD.
std::string sanitize_utf8(std::string_view text);

// Decodes one scalar value at `pos` of valid UTF-8 and advances `pos`; nothing at the end or on
// an invalid sequence (then `pos` moves past one byte).
std::optional<char32_t> next_code_point(std::string_view text, std::size_t& pos);
void append_utf8(std::string& out, char32_t c);

// Number of Unicode scalar values (invalid bytes count one each).
std::size_t char_count(std::string_view text);
// The first `max_chars` scalar values of `text`.
std::string_view truncate_chars(std::string_view text, std::size_t max_chars);

} // namespace fenwa::util
