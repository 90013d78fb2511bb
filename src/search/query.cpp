/*
 * Splits search text into free words and artist, album, genre and year filters, and turns free
 * words into an FTS5 MATCH expression. parse_query walks the text token by token, and a token runs
 * to the next Unicode white space. A key:value or key:"quoted value" token fills a filter, and the
 * quoted form may span white space; anything unusable is kept as a free word. The kept words are
 * joined by single spaces into SearchQuery::text, which fts_match_expression can turn into quoted
 * prefix terms.
 */
#include "search/query.hpp"

#include "util/char_class.hpp"
#include "util/unicode.hpp"

#include <array>
#include <vector>

namespace fenwa::search {

namespace {

// Decodes one code point at pos and sets next just past it; bytes that don't decode count as not
// white.
bool white_at(std::string_view text, std::size_t pos, std::size_t& next) {
    next = pos;
    auto c = util::next_code_point(text, next);
    return c && util::is_white_space(*c);
}

std::size_t skip_white(std::string_view text, std::size_t pos) {
    std::size_t next;
    while (pos < text.size() && white_at(text, pos, next))
        pos = next;
    return pos;
}

std::size_t find_white(std::string_view text, std::size_t pos) {
    std::size_t next;
    while (pos < text.size()) {
        if (white_at(text, pos, next))
            return pos;
        // Invalid bytes advance by one and are never white space.
        util::next_code_point(text, pos);
    }
    return text.size();
}

enum class Key { Artist, Album, Genre, Year };

// Only ASCII letters are folded, so "Artist" and "YEAR" match; the index into names must follow
// the order of Key.
std::optional<Key> filter_key(std::string_view raw) {
    static constexpr std::array<std::string_view, 4> names = {"artist", "album", "genre", "year"};
    std::string lower(raw);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (std::size_t i = 0; i < names.size(); ++i)
        if (lower == names[i])
            return static_cast<Key>(i);
    return std::nullopt;
}

struct Quoted {
    std::string value;
    std::size_t end; // just after the closing quote
};

// Reads from `start`, just after an opening double quote, over the rest of the whole text.
std::optional<Quoted> read_quoted(std::string_view text, std::size_t start) {
    std::string value;
    std::size_t pos = start;
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '\\') {
            if (pos + 1 < text.size() && (text[pos + 1] == '"' || text[pos + 1] == '\\')) {
                value.push_back(text[pos + 1]);
                pos += 2;
            } else {
                value.push_back('\\');
                ++pos;
            }
            continue;
        }
        if (c == '"') {
            std::size_t after = pos + 1;
            std::size_t next;
            // An empty value, or a closing quote run straight into more text as in "a"b, makes the
            // quote unusable.
            if (value.empty() || (after < text.size() && !white_at(text, after, next)))
                return std::nullopt;
            return Quoted{std::move(value), after};
        }
        value.push_back(c);
        ++pos;
    }
    return std::nullopt;
}

// An optional "+" and decimal digits up to the largest 32-bit value.
std::optional<std::uint32_t> parse_year(std::string_view value) {
    if (!value.empty() && value.front() == '+')
        value.remove_prefix(1);
    if (value.empty())
        return std::nullopt;
    std::uint64_t n = 0;
    for (char c : value) {
        if (c < '0' || c > '9')
            return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after every digit, so n never exceeds ten times the 32-bit maximum plus nine;
        // "4294967296" fails.
        if (n > 0xFFFFFFFFull)
            return std::nullopt;
    }
    return static_cast<std::uint32_t>(n);
}

} // namespace

SearchQuery parse_query(std::string_view text) {
    SearchQuery query;
    std::vector<std::string_view> words;
    std::size_t pos = skip_white(text, 0);
    while (pos < text.size()) {
        std::size_t token_end = find_white(text, pos);
        std::string_view token = text.substr(pos, token_end - pos);
        std::size_t colon = token.find(':');
        // Records the text from pos to end as one free word and moves pos past the white space
        // that follows.
        auto free_word = [&](std::size_t end) {
            words.push_back(text.substr(pos, end - pos));
            pos = skip_white(text, end);
        };
        // No colon, a leading colon or a trailing colon, as in "rock", ":x" or "year:", leaves the
        // token a free word.
        if (colon == std::string_view::npos || colon == 0 || colon + 1 == token.size()) {
            free_word(token_end);
            continue;
        }
        auto key = filter_key(token.substr(0, colon));
        if (!key) {
            free_word(token_end);
            continue;
        }

        std::string value;
        std::size_t span_end = token_end;
        // The quote sits at pos + colon + 1, so reading starts one byte later and may run past
        // token_end.
        if (token[colon + 1] == '"') {
            auto quoted = read_quoted(text, pos + colon + 2);
            if (!quoted) {
                // An unreadable quote falls back to the unquoted token only; tokens that were
                // inside the quote are then parsed on their own.
                free_word(token_end);
                continue;
            }
            value = std::move(quoted->value);
            span_end = quoted->end;
        } else {
            value = std::string(token.substr(colon + 1));
        }

        std::optional<std::string>* slot = nullptr;
        switch (*key) {
        case Key::Artist:
            slot = &query.artist;
            break;
        case Key::Album:
            slot = &query.album;
            break;
        case Key::Genre:
            slot = &query.genre;
            break;
        case Key::Year:
            break;
        }
        if (slot) {
            if (*slot) {
                // A repeated filter keeps its whole span, quotes included, as a single free word.
                free_word(span_end);
                continue;
            }
            *slot = std::move(value);
        } else {
            auto year = parse_year(value);
            if (!year || query.year) {
                free_word(span_end);
                continue;
            }
            query.year = year;
        }
        pos = skip_white(text, span_end);
    }

    for (std::size_t i = 0; i < words.size(); ++i) {
        if (i > 0)
            query.text.push_back(' ');
        query.text.append(words[i]);
    }
    return query;
}

std::string fts_match_expression(std::string_view text) {
    std::string expression;
    std::size_t pos = 0;
    while (pos < text.size()) {
        // Trailing white space leaves pos at the end, with end equal to it and kept empty, which
        // ends the loop.
        pos = skip_white(text, pos);
        std::size_t end = find_white(text, pos);
        std::string kept;
        while (pos < end) {
            std::size_t start = pos;
            auto c = util::next_code_point(text, pos);
            // Every other code point and every undecodable byte is dropped, so rock&roll becomes
            // the term "rockroll"* and a word of only punctuation adds nothing.
            if (c && (util::is_alphabetic(*c) || util::is_numeric(*c) || *c == '\'' || *c == '-'))
                kept.append(text.substr(start, pos - start));
        }
        if (kept.empty())
            continue;
        if (!expression.empty())
            expression.push_back(' ');
        expression.push_back('"');
        expression.append(kept);
        expression.append("\"*");
    }
    return expression;
}

} // namespace fenwa::search
