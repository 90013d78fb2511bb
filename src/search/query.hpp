#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace fenwa::search {

// Search text split into free words and the four filters. Filter values are kept exactly as
// typed; only the first usable filter of each kind counts.
struct SearchQuery {
    std::string text{}; // free words joined by one space
    std::optional<std::string> artist{};
    std::optional<std::string> album{};
    std::optional<std::string> genre{};
    std::optional<std::uint32_t> year{};

    bool has_filters() const { return artist || album || genre || year; }
    bool operator==(const SearchQuery&) const = default;
};

// Never fails: whatever cannot be read as a filter is a free word.
SearchQuery parse_query(std::string_view text);

// The FTS5 MATCH expression for free-word text: every surviving word as a quoted prefix term.
// Terms never contain a double quote, so no input can change the expression's syntax. Empty
// when no word keeps a letter, digit, apostrophe or hyphen.
std::string fts_match_expression(std::string_view text);

} // namespace fenwa::search
