/*
 * Checks a search text against a byte limit and a word limit, and turns its words into LIKE
 * patterns. A word is a run of non-white-space code points found by `next_word`, which advances a
 * position the caller holds. `check_search_limits` counts those words, and `like_patterns_next`
 * turns each into a lower-cased, escaped "%word%" pattern, so a caller can walk a text one pattern
 * at a time or take them all through `like_patterns`.
 */
#include "db/search_text.hpp"

#include "util/unicode.hpp"

namespace fenwa::db {

namespace {

// Decodes one code point at `pos` and leaves `next` just past it; where no code point decodes, the
// position counts as not white space, so it is taken into a word.
bool white_at(std::string_view text, std::size_t pos, std::size_t& next) {
    next = pos;
    auto c = util::next_code_point(text, next);
    return c && util::is_white_space(*c);
}

// The next white-space-separated word from `pos`, or an empty view at the end.
std::string_view next_word(std::string_view text, std::size_t& pos) {
    std::size_t next;
    // Skips leading white space; when only white space is left, `pos` reaches the end and the
    // returned view is empty.
    while (pos < text.size() && white_at(text, pos, next))
        pos = next;
    std::size_t start = pos;
    // `pos` moves by whole code points, so a word never ends inside a multi-byte sequence.
    while (pos < text.size() && !white_at(text, pos, next))
        util::next_code_point(text, pos);
    return text.substr(start, pos - start);
}

} // namespace

Result<void> check_search_limits(std::string_view text) {
    auto refuse = [] {
        return std::unexpected(AppError(AppError::Message{std::string(SEARCH_LIMITS_MESSAGE)}));
    };
    // The byte check comes first, so an oversized text is refused without being scanned; exactly
    // 16384 bytes and 64 words pass.
    if (text.size() > SEARCH_MAX_BYTES)
        return refuse();
    std::size_t pos = 0;
    std::size_t words = 0;
    while (!next_word(text, pos).empty()) {
        // Counting stops at the 65th word, so a text with many words is not scanned to its end.
        if (++words > SEARCH_MAX_WORDS)
            return refuse();
    }
    return {};
}

std::string escape_like(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char c : text) {
        // The backslash is escaped as well, so "a\%" becomes "a\\\%".
        if (c == '%' || c == '_' || c == '\\')
            out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string like_pattern(std::string_view value) {
    std::string pattern = "%";
    // Lower-cases before escaping; "50%" gives the pattern "%50\%%".
    pattern.append(escape_like(util::to_lower(value)));
    pattern.push_back('%');
    return pattern;
}

std::optional<std::string> like_patterns_next(std::string_view text, std::size_t& pos) {
    std::string_view word = next_word(text, pos);
    if (word.empty())
        return std::nullopt;
    return like_pattern(word);
}

std::vector<std::string> like_patterns(std::string_view text) {
    std::vector<std::string> patterns;
    std::size_t pos = 0;
    // An empty or all-white-space text yields no patterns.
    while (auto pattern = like_patterns_next(text, pos))
        patterns.push_back(std::move(*pattern));
    return patterns;
}

} // namespace fenwa::db
