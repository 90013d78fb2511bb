#pragma once

#include "error/error.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fenwa::db {

inline constexpr std::size_t SEARCH_MAX_BYTES = 16384;
inline constexpr std::size_t SEARCH_MAX_WORDS = 64;
inline constexpr std::string_view SEARCH_LIMITS_MESSAGE =
    "Search supports up to 64 words and 16 KiB of text. Please shorten your search.";

// A text at either limit is accepted; beyond them the limits sentence as a message error.
Result<void> check_search_limits(std::string_view text);

// Puts a backslash before every "%", "_" and "\" so that the text matches itself literally in
// a LIKE with ESCAPE '\'.
std::string escape_like(std::string_view text);

// The next word pattern of `text` from `pos` on: "%", the word lower-cased and escaped, "%".
// Nothing once no word is left.
std::optional<std::string> like_patterns_next(std::string_view text, std::size_t& pos);
// Every word pattern of `text`, in order.
std::vector<std::string> like_patterns(std::string_view text);
// The pattern that finds `value` anywhere inside a lower-cased column.
std::string like_pattern(std::string_view value);

} // namespace fenwa::db
