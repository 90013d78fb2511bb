#include "search/query.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace fenwa::search {
namespace {

struct ParseCase {
    const char* name;
    std::string input;
    SearchQuery expected;
};

SearchQuery q(std::string text, std::optional<std::string> artist = {},
              std::optional<std::string> album = {}, std::optional<std::string> genre = {},
              std::optional<std::uint32_t> year = {}) {
    return SearchQuery{std::move(text), std::move(artist), std::move(album), std::move(genre),
                       year};
}

class ParseQuery : public testing::TestWithParam<ParseCase> {};

TEST_P(ParseQuery, SplitsWordsAndFilters) {
    const auto& c = GetParam();
    SearchQuery got = parse_query(c.input);
    EXPECT_EQ(got.text, c.expected.text);
    EXPECT_EQ(got.artist, c.expected.artist);
    EXPECT_EQ(got.album, c.expected.album);
    EXPECT_EQ(got.genre, c.expected.genre);
    EXPECT_EQ(got.year, c.expected.year);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Filters, ParseQuery, testing::Values(
    ParseCase{"artist_and_words", "artist:Queen bohemian rhapsody", q("bohemian rhapsody", "Queen")},
    ParseCase{"key_case_ignored_value_kept", "ARTIST:Queen", q("", "Queen")},
    ParseCase{"mixed_case_key", "Album:Opera", q("", {}, "Opera")},
    ParseCase{"every_filter", "genre:Rock x album:Live year:1999 artist:ABBA",
              q("x", "ABBA", "Live", "Rock", 1999u)},
    ParseCase{"value_keeps_inner_colon", "album:a:b", q("", {}, "a:b")},
    ParseCase{"second_artist_is_word", "artist:a artist:b", q("artist:b", "a")},
    ParseCase{"second_year_is_word", "year:1999 year:2000", q("year:2000", {}, {}, {}, 1999u)},
    ParseCase{"unknown_key", "mood:happy", q("mood:happy")},
    ParseCase{"colon_first", ":x", q(":x")},
    ParseCase{"empty_value", "artist:", q("artist:")},
    ParseCase{"key_with_non_ascii", "ártist:x", q("ártist:x")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Years, ParseQuery, testing::Values(
    ParseCase{"plus_sign", "year:+1999", q("", {}, {}, {}, 1999u)},
    ParseCase{"zero", "year:0", q("", {}, {}, {}, 0u)},
    ParseCase{"no_range_check", "year:123456", q("", {}, {}, {}, 123456u)},
    ParseCase{"largest", "year:4294967295", q("", {}, {}, {}, 4294967295u)},
    ParseCase{"leading_zeros", "year:0001999", q("", {}, {}, {}, 1999u)},
    ParseCase{"too_large", "year:4294967296", q("year:4294967296")},
    ParseCase{"negative", "year:-5", q("year:-5")},
    ParseCase{"trailing_letter", "year:1999x", q("year:1999x")},
    ParseCase{"lone_plus", "year:+", q("year:+")},
    ParseCase{"lone_minus", "year:-", q("year:-")},
    ParseCase{"quoted_year", "year:\"2001\" a", q("a", {}, {}, {}, 2001u)},
    ParseCase{"quoted_bad_year_keeps_span", "year:\"20 01\" a", q("year:\"20 01\" a")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(Quotes, ParseQuery, testing::Values(
    ParseCase{"spans_white_space", "artist:\"Daft Punk\" one more time",
              q("one more time", "Daft Punk")},
    ParseCase{"escaped_quotes", "album:\"say \\\"hi\\\"\"", q("", {}, "say \"hi\"")},
    ParseCase{"escaped_backslash", "album:\"a\\\\b\"", q("", {}, "a\\b")},
    ParseCase{"other_backslash_kept", "album:\"a\\nb\"", q("", {}, "a\\nb")},
    ParseCase{"trailing_backslash_unclosed", "album:\"ab\\", q("album:\"ab\\")},
    ParseCase{"empty_quotes", "artist:\"\"", q("artist:\"\"")},
    ParseCase{"unclosed", "artist:\"abc", q("artist:\"abc")},
    ParseCase{"unclosed_keeps_later_words", "artist:\"abc def", q("artist:\"abc def")},
    ParseCase{"text_after_closing_quote", "artist:\"a b\"c", q("artist:\"a b\"c")},
    ParseCase{"duplicate_quoted_span_is_one_word", "artist:x artist:\"a  b\" c",
              q("artist:\"a  b\" c", "x")},
    ParseCase{"quote_opening_at_token_end", "genre:\" jazz\"", q("", {}, {}, " jazz")},
    ParseCase{"closing_quote_before_tab", "genre:\"a\"\tb", q("b", {}, {}, "a")},
    ParseCase{"value_not_trimmed", "album:\" x \"", q("", {}, " x ")}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(WhiteSpace, ParseQuery, testing::Values(
    ParseCase{"empty", "", q("")},
    ParseCase{"only_white_space", " \t\n\u3000 ", q("")},
    ParseCase{"collapsed", "  a \t b\n\nc  ", q("a b c")},
    ParseCase{"unicode_white_space_splits", "a\u00a0b\u2003artist:x", q("a b", "x")},
    ParseCase{"words_copied_unchanged", "Beyoncé AC/DC 50%", q("Beyoncé AC/DC 50%")}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

struct ExpressionCase {
    const char* name;
    std::string input;
    std::string expected;
};

class MatchExpression : public testing::TestWithParam<ExpressionCase> {};

TEST_P(MatchExpression, QuotesEveryKeptWord) {
    EXPECT_EQ(fts_match_expression(GetParam().input), GetParam().expected);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(Words, MatchExpression, testing::Values(
    ExpressionCase{"apostrophe_kept", "Don't stop!", "\"Don't\"* \"stop\"*"},
    ExpressionCase{"slash_dropped", "AC/DC", "\"ACDC\"*"},
    ExpressionCase{"accent_kept", "Beyoncé", "\"Beyoncé\"*"},
    ExpressionCase{"digits", "1999", "\"1999\"*"},
    ExpressionCase{"hyphen_kept", "a-ha", "\"a-ha\"*"},
    ExpressionCase{"non_latin_letters", "Кино 東京", "\"Кино\"* \"東京\"*"},
    ExpressionCase{"other_numbers", "½ Ⅻ", "\"½\"* \"Ⅻ\"*"},
    ExpressionCase{"punctuation_only", "!!! ...", ""},
    ExpressionCase{"empty", "", ""},
    ExpressionCase{"syntax_characters_dropped", "\"a\" OR b* (NEAR) ^c:d",
                   "\"a\"* \"OR\"* \"b\"* \"NEAR\"* \"cd\"*"},
    ExpressionCase{"white_space_collapsed", "  x \t\u3000 y ", "\"x\"* \"y\"*"}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

} // namespace
} // namespace fenwa::search
